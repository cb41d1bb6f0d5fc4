// The floor of the window stack: one GTK window with one WebKitGTK web view showing one static
// page, nothing else. It writes {"epoch_ms":N,"mark":"first_paint"} to the file named by its
// argument when the page first paints, the same moment pemrow-app marks, so the two start-ups and
// memory figures can be set side by side.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

const char* log_path = nullptr;
bool loaded = false;
bool painted = false;

void mark() {
  using namespace std::chrono;
  long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (FILE* file = std::fopen(log_path, "a")) {
    std::fprintf(file, "{\"epoch_ms\":%lld,\"mark\":\"first_paint\"}\n", ms);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pemrow-webview-floor <mark file>\n");
    return 2;
  }
  log_path = argv[1];
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                   }),
                   nullptr);
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                           if (loaded && !painted) {
                             painted = true;
                             mark();
                           }
                           return FALSE;
                         }),
                         nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><head><meta charset=utf-8><title>floor</title></head>"
                            "<body><h1>Pemrow</h1><p>One static page.</p></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
