#pragma once
// Geometry of the shell's windows, found by label, for the windows the program places itself (the
// tray panel): scale, outer size, position, size, visibility and the work area of a monitor.
// Positions and sizes in physical pixels unless said otherwise. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace pemrow::platform {

struct ScreenRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
};

bool window_exists(const std::string& label);
std::optional<double> window_scale(const std::string& label);
// The work area (the monitor less panels and docks) of the monitor holding the point.
std::optional<ScreenRect> work_area_at(ScreenPoint point);
std::optional<ScreenRect> window_frame(const std::string& label);  // position and outer size
bool move_window(const std::string& label, ScreenPoint position);
bool resize_window(const std::string& label, int logical_width, int logical_height);
bool window_visible(const std::string& label);
bool window_has_focus(const std::string& label);
// Puts the window on the display out of sight (far off every monitor, not focused): a web
// view lays its page out and runs its observers only while its window is mapped.
bool map_out_of_sight(const std::string& label);
bool show_and_focus_window(const std::string& label);
bool destroy_window(const std::string& label);
// Where the pointer is, as the best stand-in for the icon's place when the tray gives none.
std::optional<ScreenPoint> pointer_position();
// The primary monitor's scale (or the first monitor's).
double primary_scale();

}  // namespace pemrow::platform
