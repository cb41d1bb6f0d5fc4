#include "app-windows/panel/place_panel.h"

#include <algorithm>
#include <cmath>

namespace pemrow::panel {
namespace {

// A clamp whose range may be empty: the lower bound wins, where std::clamp would be undefined.
std::int64_t clamp_low_first(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::max(low, std::min(value, high));
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Point place_panel(Rect icon, std::int32_t w, std::int32_t h, Rect area) {
  // 64-bit arithmetic: the sums of 32-bit coordinates and sizes must not wrap.
  std::int64_t x = std::int64_t{icon.x} + icon.width / 2 - w / 2;
  std::int64_t y = std::int64_t{icon.y} - h - panel_margin;
  if (y < area.y) y = std::int64_t{icon.y} + icon.height + panel_margin;
  x = clamp_low_first(x, std::int64_t{area.x} + panel_margin, std::int64_t{area.x} + area.width - w - panel_margin);
  y = clamp_low_first(y, std::int64_t{area.y} + panel_margin,
                      std::max(std::int64_t{area.y} + area.height - h - panel_margin, std::int64_t{area.y}));
  return {saturate(x), saturate(y)};
}

int fit_panel_height(double requested) {
  if (!(requested >= panel_min_height)) return panel_min_height;  // also not-a-number
  if (requested >= panel_max_height) return panel_max_height;
  return static_cast<int>(std::lround(requested));
}

}  // namespace pemrow::panel
