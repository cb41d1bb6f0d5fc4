#include "platform/shell/file_drop.h"

#include <gtk/gtk.h>

#include "platform/shell/file_drop_paths.h"

namespace pemrow::shell {
namespace {

using DropHandler = std::function<void(std::vector<std::string>)>;

constexpr const char* uri_list = "text/uri-list";
constexpr const char* pending_key = "pemrow-file-drop-pending";

// A drag from outside the program that offers a uri-list.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom wanted = gdk_atom_intern_static_string(uri_list);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  g_object_set_data(G_OBJECT(widget), pending_key, GINT_TO_POINTER(1));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer user) {
  if (!g_object_get_data(G_OBJECT(widget), pending_key)) return;
  g_object_set_data(G_OBJECT(widget), pending_key, nullptr);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (bytes && length > 0)
    paths = local_paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) (*static_cast<DropHandler*>(user))(std::move(paths));
}

}  // namespace

void watch_file_drops(GtkWidget* view, std::function<void(std::vector<std::string> paths)> on_drop) {
  auto* handler = new DropHandler(std::move(on_drop));
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_drag_data), handler,
                        +[](gpointer data, GClosure*) { delete static_cast<DropHandler*>(data); },
                        GConnectFlags(0));
}

}  // namespace pemrow::shell
