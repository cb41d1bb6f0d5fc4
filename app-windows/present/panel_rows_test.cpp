/*
 * Checks the texts of one tray row as its statistics go from absent to complete and then lose one
 * rate.
 */
#include "app-windows/present/panel_rows.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/format.h"
#include "app-windows/model/container_fixtures.h"

namespace pemrow {
namespace {

TEST(PanelRows, Rows) {
  ContainerModel m = container("r", "web", "running");
  PanelRowVM bare = present_panel_running_row(m, nullptr);
  EXPECT_EQ(bare.cpu, "\u2014%");
  EXPECT_EQ(bare.mem, "\u2014");
  EXPECT_EQ(bare.net, "\u2014");
  EXPECT_FALSE(bare.net_tooltip);
  ContainerStats s = stats("r", 12.5, 2048);
  s.net_rx_rate = 2048;
  s.net_tx_rate = 1024;
  PanelRowVM row = present_panel_running_row(m, &s);
  EXPECT_EQ(row.cpu, "12.5%");
  EXPECT_EQ(row.net, "\u2193 " + i18n::format_rate(3072));
  EXPECT_EQ(row.net_tooltip, "\u2193 " + i18n::format_rate(2048) + " in, \u2191 " + i18n::format_rate(1024) + " out");
  // The arrow follows the larger rate even when the sum is too small to show: 10 reads as 0 KB/s.
  s.net_rx_rate = 0;
  s.net_tx_rate = 10;
  EXPECT_EQ(present_panel_running_row(m, &s).net, "\u2191 0 KB/s");
  // One missing rate is enough to turn the whole figure into a dash.
  s.net_tx_rate.reset();
  EXPECT_EQ(present_panel_running_row(m, &s).net, "\u2014");
}

}  // namespace
}  // namespace pemrow
