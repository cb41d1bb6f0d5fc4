#include "platform/shell/file_drop.h"

#include <gtk/gtk.h>

#include "platform/shell/file_drop_paths.h"

namespace pemrow::shell {
namespace {

constexpr const char* uri_list = "text/uri-list";

struct Watch {
  DragAsk ask;
  // GTK has no enter signal: the first motion after a leave (or ever) is the drag's entry.
  bool inside = false;
  // A drop waits for the drag's data; its position is kept from the drop itself.
  bool drop_pending = false;
  int drop_x = 0;
  int drop_y = 0;
};

// A drag from outside the program that offers a uri-list.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom wanted = gdk_atom_intern_static_string(uri_list);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
  return false;
}

// GTK gives positions in the widget's logical pixels; the page is told physical ones.
int physical(GtkWidget* widget, gint at) { return at * gtk_widget_get_scale_factor(widget); }

// The page answers later: the source waits for the status of each position, so it is sent then.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_file_drag(context)) return FALSE;
  auto* watch = static_cast<Watch*>(data);
  const DragStep step = watch->inside ? DragStep::over : DragStep::enter;
  watch->inside = true;
  g_object_ref(context);
  watch->ask(DragReport{.step = step, .x = physical(widget, x), .y = physical(widget, y)}, [context, time](bool taken) {
    gdk_drag_status(context, taken ? GDK_ACTION_COPY : GdkDragAction(0), time);
    g_object_unref(context);
  });
  return TRUE;
}

// GTK sends a leave before every drop, too.
void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->inside || !is_file_drag(context)) return;
  watch->inside = false;
  watch->ask(DragReport{.step = DragStep::leave}, [](bool) {});
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_file_drag(context)) return FALSE;
  auto* watch = static_cast<Watch*>(data);
  watch->inside = false;
  watch->drop_pending = true;
  watch->drop_x = physical(widget, x);
  watch->drop_y = physical(widget, y);
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                  gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->drop_pending) return;
  watch->drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  DragReport report{.step = DragStep::drop, .x = watch->drop_x, .y = watch->drop_y};
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  if (bytes && length > 0)
    report.paths = local_paths_from_uri_list(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  g_object_ref(context);
  watch->ask(std::move(report), [context, time](bool taken) {
    gtk_drag_finish(context, taken, FALSE, time);
    g_object_unref(context);
  });
}

}  // namespace

std::string_view drag_step_name(DragStep step) {
  switch (step) {
    case DragStep::enter: return "enter";
    case DragStep::over: return "over";
    case DragStep::drop: return "drop";
    case DragStep::leave: return "leave";
  }
  return "leave";
}

void watch_file_drags(GtkWidget* view, DragAsk ask) {
  auto* watch = new Watch{.ask = std::move(ask)};
  g_object_set_data_full(G_OBJECT(view), "pemrow-file-drags", watch, +[](gpointer data) { delete static_cast<Watch*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), watch);
}

}  // namespace pemrow::shell
