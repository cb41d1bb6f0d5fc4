#pragma once
// Where the tray panel goes: centred on the tray icon, above it when there is room (a taskbar at
// the bottom), else below it, and kept 12 pixels inside the monitor's work area.

#include <cstdint>

namespace pemrow::panel {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;

  bool operator==(const Rect&) const = default;
};

struct Point {
  std::int32_t x = 0, y = 0;

  bool operator==(const Point&) const = default;
};

inline constexpr int panel_width = 360;        // logical pixels
inline constexpr int panel_min_height = 120;   // logical pixels
inline constexpr int panel_max_height = 900;   // logical pixels
inline constexpr int panel_margin = 12;        // physical pixels

// The panel's top-left corner for an icon rectangle, the panel's outer size and the work area,
// all in physical pixels. A work area too small for the panel and its margins pins the panel to
// the area's top-left margin, so it still opens.
Point place_panel(Rect icon, std::int32_t panel_width_px, std::int32_t panel_height_px, Rect work_area);

// The height the panel takes for a requested height: within 120 ... 900 logical pixels.
int fit_panel_height(double requested);

}  // namespace pemrow::panel
