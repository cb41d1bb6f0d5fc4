/*
 * Finds a GTK toplevel by its label afresh on every call, then reads or changes it, converting
 * between GTK's logical pixels and the physical ones callers mostly use. No window pointer is kept
 * between calls, so an unknown label gives nullopt or false and nothing is touched. A window put
 * far away by map_out_of_sight stays there through show_and_focus_window, so move_window has to
 * place it in between.
 */
#include "platform/tray/window_geometry.h"

#include <gtk/gtk.h>

#include <cmath>

namespace pemrow::platform {
namespace {

// The shell tags each window with its label.
GtkWindow* find(const std::string& label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  // The first match ends the search, so if two windows carried the same label only one would ever
  // be reached.
  for (GList* it = windows; it && !found; it = it->next) {
    // Windows without a tag give null here, which must be ruled out before the comparison with a
    // string.
    const char* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(it->data), "pemrow-label"));
    if (tag && label == tag) found = GTK_WINDOW(it->data);
  }
  // The list belongs to the caller but the windows in it to GTK, so only the list is freed and the
  // result holds no reference.
  g_list_free(windows);
  return found;
}

// Rounds to the nearest pixel, where a plain cast would cut toward zero: 150 at scale 2 gives 300.
std::int32_t physical(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }

// Without a window manager the focus is set directly, which the server refuses while the window is
// not viewable yet: a window still on its way to the screen is focused again once it is mapped.
gboolean focus_once_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  // Disconnecting first makes this a one-time handler; left connected, it would take the focus
  // again at every later mapping.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(focus_once_mapped), nullptr);
  gtk_window_present(GTK_WINDOW(widget));
  return FALSE;
}

}  // namespace

bool window_exists(const std::string& label) { return find(label) != nullptr; }

std::optional<double> window_scale(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return std::nullopt;
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

std::optional<ScreenRect> work_area_at(ScreenPoint point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // Monitors are laid out in logical pixels: find the one whose physical box holds the point.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, area;
    gdk_monitor_get_geometry(monitor, &geometry);
    double scale = gdk_monitor_get_scale_factor(monitor);
    ScreenRect box{physical(geometry.x, scale), physical(geometry.y, scale), physical(geometry.width, scale),
                   physical(geometry.height, scale)};
    // The right and bottom edges are outside the box. A monitor at logical x 1920, 1920 wide at
    // scale 2, covers physical x 3840 to 7679, so a point at 7680 is left to its neighbour.
    if (point.x < box.x || point.y < box.y || point.x >= box.x + box.width || point.y >= box.y + box.height) continue;
    gdk_monitor_get_workarea(monitor, &area);
    return ScreenRect{physical(area.x, scale), physical(area.y, scale), physical(area.width, scale), physical(area.height, scale)};
  }
  // A point on no monitor gets no answer; the nearest one is not substituted.
  return std::nullopt;
}

std::optional<ScreenRect> window_frame(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return std::nullopt;
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Frame extents include the window manager's decorations, which exist only around a window that
  // is mapped.
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return ScreenRect{physical(frame.x, scale), physical(frame.y, scale), physical(frame.width, scale), physical(frame.height, scale)};
  }
  // Not on screen yet: an undecorated window's outer size is the size it will take.
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  return ScreenRect{physical(x, scale), physical(y, scale), physical(width, scale), physical(height, scale)};
}

bool move_window(const std::string& label, ScreenPoint position) {
  GtkWindow* window = find(label);
  if (!window) return false;
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  // GTK takes logical positions, so not every physical one can be met: at scale 2, 301 becomes
  // 150.5, is rounded to 151 and reads back as 302.
  gtk_window_move(window, static_cast<int>(std::lround(position.x / scale)), static_cast<int>(std::lround(position.y / scale)));
  return true;
}

bool resize_window(const std::string& label, int logical_width, int logical_height) {
  GtkWindow* window = find(label);
  if (!window) return false;
  // A window that may not be resized by the user still takes the size the program sets.
  gtk_widget_set_size_request(GTK_WIDGET(window), logical_width, logical_height);
  // Both sizes must be above zero. The size request alone is only a minimum, so a larger resizable
  // window needs this call to shrink.
  gtk_window_resize(window, logical_width, logical_height);
  return true;
}

// Tells whether the window has been shown, not whether anyone can see it: it is also true after
// map_out_of_sight.
bool window_visible(const std::string& label) {
  GtkWindow* window = find(label);
  return window && gtk_widget_get_visible(GTK_WIDGET(window));
}

bool window_has_focus(const std::string& label) {
  GtkWindow* window = find(label);
  return window && gtk_window_has_toplevel_focus(window);
}

bool map_out_of_sight(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return false;
  // Moved before it is shown, so that it does not first appear where the user would see it.
  gtk_window_move(window, -32000, -32000);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_move(window, -32000, -32000);  // some servers place a new window before the hint
  return true;
}

bool show_and_focus_window(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return false;
  gtk_widget_show(GTK_WIDGET(window));
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (!shown || (gdk_window_get_state(shown) & GDK_WINDOW_STATE_WITHDRAWN)) {
    // Removes a handler still waiting from an earlier call, so repeated calls before the mapping
    // leave one connected, not several.
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(focus_once_mapped), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(focus_once_mapped), nullptr);
  }
  // Also asked for at once, because a window already on screen gets no new map event to trigger
  // the handler.
  gtk_window_present(window);
  return true;
}

bool destroy_window(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return false;
  gtk_widget_destroy(GTK_WIDGET(window));
  return true;
}

std::optional<ScreenPoint> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  // Each step may come back null, and the chain carries that down to the single check below.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  double scale = primary_scale();
  return ScreenPoint{physical(x, scale), physical(y, scale)};
}

double primary_scale() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 1.0;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not have a primary monitor, so the first one stands in. With no monitor or
  // display the scale is 1.0, which leaves coordinates unchanged.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
}

}  // namespace pemrow::platform
