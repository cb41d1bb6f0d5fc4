/*
 * Runs a table of panel views through tray_status_from_panel and compares the results field by
 * field. The rows cover the count badge and its cap, the choice of the detail text after the
 * title, the dots that carry no number, and views whose members are missing or of another kind.
 */
#include "app-windows/panel/tray_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace pemrow::panel {
namespace {

using theme::BadgeKind;

TEST(TrayStatusFromPanel, TooltipBadgeAndStopped) {
  struct Row {
    const char* view;
    TrayStatus expected;
  };
  // A badge written `{}` is the default one, expected wherever the code assigns none. Rows without
  // a usable title expect the fallback "Pemrow".
  const std::vector<Row> rows = {
      {R"({"header":{"title":"Pemrow","running":"3 running","dot":"running"},"running":{"count":3}})",
       {"Pemrow \u00B7 3 running", {BadgeKind::count, "3"}, false}},
      {R"({"header":{"title":"Pemrow","running":"150 running","dot":"running"},"running":{"count":150}})",
       {"Pemrow \u00B7 150 running", {BadgeKind::count, "99+"}, false}},
      // running null: no badge, whatever the count
      {R"({"header":{"title":"Pemrow","running":null,"label":"Starting…","dot":"running"},"running":{"count":3}})",
       {"Pemrow \u00B7 Starting…", {}, false}},
      // a count of 0 has no badge text
      {R"({"header":{"running":"0 running","dot":"running"},"running":{"count":0}})", {"Pemrow \u00B7 0 running", {}, false}},
      {R"({"header":{"running":"2 running","dot":"running"},"running":{"count":-2}})", {"Pemrow \u00B7 2 running", {}, false}},
      {R"({"header":{"running":"2 running","dot":"running"},"running":{"count":2.5}})", {"Pemrow \u00B7 2 running", {}, false}},
      {R"({"header":{"title":"Pemrow","dot":"partial"},"running":{"count":7}})", {"Pemrow", {BadgeKind::partial, ""}, false}},
      {R"({"header":{"title":"Pemrow","dot":"unhealthy","label":""}})", {"Pemrow", {BadgeKind::unhealthy, ""}, false}},
      {R"({"header":{"title":"Pemrow","dot":"stopped","label":"Containers are stopped"}})",
       {"Pemrow \u00B7 Containers are stopped", {}, true}},
      {R"({"header":{"running":"","label":null,"dot":"pulsing"}})", {"Pemrow", {}, false}},
      {R"({"header":{"title":7,"running":"1 running"}})", {"Pemrow \u00B7 1 running", {}, false}},
      {R"({})", {"Pemrow", {}, false}},
      {R"([1,2])", {"Pemrow", {}, false}},
  };
  for (const auto& row : rows) {
    // The views must be well-formed, since parse throws on a syntax error; `[1,2]` is valid JSON
    // that merely is not an object.
    TrayStatus status = tray_status_from_panel(nlohmann::json::parse(row.view));
    // Each field has its own expectation, so a failure names the field, prints the view, and lets
    // the remaining rows run.
    EXPECT_EQ(status.tooltip, row.expected.tooltip) << row.view;
    EXPECT_EQ(status.badge.kind, row.expected.badge.kind) << row.view;
    EXPECT_EQ(status.badge.text, row.expected.badge.text) << row.view;
    EXPECT_EQ(status.stopped, row.expected.stopped) << row.view;
  }
}

}  // namespace
}  // namespace pemrow::panel
