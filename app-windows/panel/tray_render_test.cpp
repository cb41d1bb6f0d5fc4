#include "app-windows/panel/tray_render.h"

#include <gtest/gtest.h>

namespace pemrow::panel {
namespace {

using theme::BadgeKind;

TEST(TrayRender, DrawsOnlyWhenItsInputsChange) {
  TrayIconState state;
  int renders = 0;
  auto render = [&] { ++renders; };
  // The first render always draws and sets the tooltip.
  RenderPlan first = plan_render(state, false, 16);
  ASSERT_TRUE(first.draw);
  EXPECT_EQ(first.tooltip, "");

  on_panel_event(state, R"({"header":{"title":"Pemrow","running":"2 running","dot":"running"},"running":{"count":2}})", render);
  RenderPlan second = plan_render(state, false, 16);
  ASSERT_TRUE(second.draw);
  EXPECT_EQ(second.draw->badge, (theme::TrayBadge{BadgeKind::count, "2"}));
  EXPECT_EQ(second.tooltip, "Pemrow \u00B7 2 running");

  // The same badge and stopped flag again: nothing to draw, nothing to set.
  on_panel_event(state, R"({"header":{"title":"Pemrow","running":"2 running","dot":"running"},"running":{"count":2}})", render);
  RenderPlan same = plan_render(state, false, 16);
  EXPECT_FALSE(same.draw);
  EXPECT_FALSE(same.tooltip);

  // Only the tooltip changed: it is set, nothing is drawn.
  on_panel_event(state, R"({"header":{"title":"Pemrow · 2","running":"2 running","dot":"running"},"running":{"count":2}})", render);
  RenderPlan tooltip_only = plan_render(state, false, 16);
  EXPECT_FALSE(tooltip_only.draw);
  EXPECT_TRUE(tooltip_only.tooltip);

  // The taskbar's mode or the size changed: drawn again.
  EXPECT_TRUE(plan_render(state, true, 16).draw);
  EXPECT_TRUE(plan_render(state, true, 24).draw);
  EXPECT_FALSE(plan_render(state, true, 24).draw);

  // A payload that is not JSON leaves the status alone and starts no render.
  on_panel_event(state, "{not json", render);
  EXPECT_EQ(renders, 3);
  EXPECT_EQ(state.status.badge.text, "2");
}

TEST(TrayRender, SizeFollowsTheDisplayScale) {
  EXPECT_EQ(tray_icon_size(1.0), 16);
  EXPECT_EQ(tray_icon_size(1.25), 20);
  EXPECT_EQ(tray_icon_size(1.5), 24);
  EXPECT_EQ(tray_icon_size(2.0), 32);
  EXPECT_EQ(tray_icon_size(0.5), 16);  // below 96 DPI counts as 96
  EXPECT_EQ(tray_icon_size(std::nan("")), 16);
}

}  // namespace
}  // namespace pemrow::panel
