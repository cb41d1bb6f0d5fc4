/*
 * Checks the placing arithmetic and the height limits on plain numbers, without a window. The
 * table covers both sides of the icon, each clamp and areas too small for the panel; the other
 * tests cover the limits of 32-bit coordinates and odd height requests.
 */
#include "app-windows/panel/place_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pemrow::panel {

// GoogleTest finds this through the namespace of Point, so it must stay outside the unnamed
// namespace below.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

TEST(PlacePanel, AboveBelowAndInsideTheWorkArea) {
  struct Row {
    const char* what;
    Rect icon;
    std::int32_t w, h;
    Rect area;
    Point expected;
  };
  const Rect screen{0, 0, 1920, 1040};  // a taskbar of 40 pixels at the bottom
  // In the clamped row below the icon, y = 900 - 900 - 12 = -12 is above the area, so y becomes
  // 900 + 24 + 12 = 936 and is cut to 1040 - 900 - 12 = 128.
  const std::vector<Row> rows = {
      {"taskbar at the bottom: above the icon, kept 12 inside the area", {1700, 1044, 24, 24}, 360, 420, screen, {1532, 608}},
      {"room above: 12 pixels above the icon", {1700, 1000, 24, 24}, 360, 420, {0, 0, 1920, 1080}, {1532, 568}},
      {"taskbar at the top: below the icon", {1700, 4, 24, 24}, 360, 420, {0, 40, 1920, 1040}, {1532, 52}},
      {"right screen edge: 12 inside", {1900, 1044, 24, 24}, 360, 420, screen, {1548, 608}},
      {"left screen edge: 12 inside", {0, 1044, 24, 24}, 360, 420, screen, {12, 608}},
      {"second monitor to the right", {3800, 1044, 24, 24}, 360, 420, {1920, 0, 1920, 1040}, {3468, 608}},
      {"monitor with negative coordinates", {-100, 1044, 24, 24}, 360, 420, {-1920, 0, 1920, 1040}, {-372, 608}},
      {"below, clamped to the area's bottom", {1700, 900, 24, 24}, 360, 900, screen, {1532, 128}},
      {"work area narrower than the panel: the left margin wins", {50, 1044, 24, 24}, 360, 420, {0, 0, 300, 1040}, {12, 608}},
      {"work area lower than the panel: the top margin wins", {1700, 300, 24, 24}, 360, 420, {0, 0, 1920, 200}, {1532, 12}},
      {"odd sizes halve toward zero", {1001, 1044, 25, 24}, 361, 420, screen, {833, 608}},
  };
  for (const auto& row : rows) EXPECT_EQ(place_panel(row.icon, row.w, row.h, row.area), row.expected) << row.what;
}

TEST(PlacePanel, HugeCoordinatesDoNotWrap) {
  // Adding half the icon's width to x already exceeds 32 bits here; a wrapped sum would turn
  // negative and fail the checks.
  Point p = place_panel({INT32_MAX - 10, INT32_MAX - 10, 24, 24}, 360, 420, {INT32_MAX - 2000, INT32_MAX - 2000, 2000, 2000});
  EXPECT_GE(p.x, INT32_MAX - 2000);
  EXPECT_GE(p.y, INT32_MAX - 2000);
}

TEST(FitPanelHeight, ClampsTo120Through900) {
  EXPECT_EQ(fit_panel_height(50), 120);
  EXPECT_EQ(fit_panel_height(2000), 900);
  // A half rounds away from zero, so 420.5 gives 421.
  EXPECT_EQ(fit_panel_height(420.5), 421);
  EXPECT_EQ(fit_panel_height(120), 120);
  EXPECT_EQ(fit_panel_height(-1), 120);
  // Not-a-number fails every comparison and so takes the minimum.
  EXPECT_EQ(fit_panel_height(std::nan("")), 120);
}

}  // namespace
}  // namespace pemrow::panel
