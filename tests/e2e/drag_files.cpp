// Drags files onto a window as a user does from a file manager: a window of its own offers the
// files' uri-list, and the X server's test extension presses the mouse on it and moves the pointer
// to a point of the target window. The button goes up once the target has said it takes the drop
// there (as a user's hand waits for the cursor to show it), or when a line "release" comes on
// the standard input (a target that refuses changes nothing the source could wait for). Prints
// what the drag's source was told: "taken" when the drop succeeded, "refused" otherwise.
//   drag_files TITLE X Y PATH...   (X, Y in the pixels of the viewable window titled TITLE)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/desktop_session/x_windows.h"

namespace {

struct Drag {
  std::vector<std::string> uris;
  int to_x = 0;  // on the root window
  int to_y = 0;
  bool moved_in = false;
  bool released = false;
  bool taken = true;  // until the drag fails or its drop is refused
  Display* x = nullptr;
};

Drag drag;

void pointer_to(int x, int y) {
  XTestFakeMotionEvent(drag.x, -1, x, y, CurrentTime);
  XFlush(drag.x);
}

void button(bool down) {
  XTestFakeButtonEvent(drag.x, 1, down ? True : False, CurrentTime);
  XFlush(drag.x);
}

void release() {
  if (!drag.moved_in || drag.released) return;
  drag.released = true;
  button(false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: drag_files TITLE X Y PATH...\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  auto windows = pemrow::testing::XWindows::open();
  auto frames = windows ? windows->viewable(argv[1]) : std::vector<pemrow::testing::WindowFrame>{};
  if (frames.size() != 1) {
    std::fprintf(stderr, "drag_files: %zu viewable windows titled %s\n", frames.size(), argv[1]);
    return 2;
  }
  drag.to_x = frames[0].x + std::atoi(argv[2]);
  drag.to_y = frames[0].y + std::atoi(argv[3]);
  for (int i = 4; i < argc; ++i) {
    char* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  drag.x = gdk_x11_display_get_xdisplay(gdk_display_get_default());

  // The source window sits in the screen's bottom right corner, off the target's points.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 60, 60);
  const int screen = DefaultScreen(drag.x);
  gtk_window_move(GTK_WINDOW(window), DisplayWidth(drag.x, screen) - 60, DisplayHeight(drag.x, screen) - 60);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                     std::vector<gchar*> list;
                     for (auto& uri : drag.uris) list.push_back(uri.data());
                     list.push_back(nullptr);
                     gtk_selection_data_set_uris(data, list.data());
                   }),
                   nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                     g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer) {
                                        if (action != 0) release();
                                      }),
                                      nullptr);
                     drag.moved_in = true;
                     pointer_to(drag.to_x, drag.to_y);
                   }),
                   nullptr);
  // A drag that ends without a drop fails (and the source draws no animation back to itself).
  g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) -> gboolean {
                     drag.taken = false;
                     return TRUE;
                   }),
                   nullptr);
  // A drop the target finished as failed is no failure to GTK: the drop's own outcome tells.
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                     drag.taken = drag.taken && gdk_drag_drop_succeeded(context);
                     gtk_main_quit();
                   }),
                   nullptr);
  // Pressed on the source once it is on screen; the drag begins past the drag threshold.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) -> gboolean {
                     int x = 0;
                     int y = 0;
                     gtk_window_get_position(GTK_WINDOW(window), &x, &y);
                     pointer_to(x + 20, y + 20);
                     button(true);
                     pointer_to(x + 40, y + 40);
                     return FALSE;
                   }),
                   nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), +[](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return FALSE;
    if (g_str_has_prefix(line, "release")) release();
    g_free(line);
    return TRUE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  std::puts(drag.taken ? "taken" : "refused");
  return 0;
}
