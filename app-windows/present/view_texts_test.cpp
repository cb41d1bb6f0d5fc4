// The compact text of every published view is exactly the text of its value tree.

#include <gtest/gtest.h>

#include <chrono>

#include "app-windows/model/views/sidebar_view.h"
#include "app-windows/present/container_details.h"
#include "app-windows/present/containers_list.h"
#include "app-windows/present/list_area.h"
#include "app-windows/present/panel.h"
#include "app-windows/present/presenter_fixtures.h"
#include "app-windows/present/readiness.h"
#include "app-windows/present/row_cache.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

using Panel = WithWsl;

// Writes the view twice, once directly and once through json::to_value, and compares the two
// strings. Because text is compared, a difference in key order, number format or null handling
// fails the test even where both texts mean the same JSON.
template <class T>
void same_as_value_tree(const T& view) {
  EXPECT_EQ(json::write_compact(view), json::write_compact(json::to_value(view)));
}

TEST_F(Panel, ViewTextsEqualTheirValueTrees) {
  // One container has health and a published port, one has exited and one is paused, so that rows
  // with and without the optional parts get written.
  auto map = map_of({container("a1", "web", "running", compose("shop", "web") + R"(,"Health":{"Status":"healthy"},
                         "Ports":[{"IP":"127.0.0.1","PrivatePort":80,"PublicPort":8080,"Type":"tcp"}])"),
                     container("a2", "db", "exited", ago(90s) + "3}"), container("a3", "x", "paused")});
  LiveStats live;
  live["a1"] = stats("a1", 12.25, 3 << 20);
  live["a1"].net_rx_rate = 1.5e6;
  live["a1"].net_tx_rate = 0.1;
  ListSettings settings;
  settings.selection = "a1";
  same_as_value_tree(present_containers_list(map, live, settings, now));
  // With no containers the selection still names a1, which covers a selected id that the map does
  // not hold.
  same_as_value_tree(present_containers_list({}, {}, settings, now));
  RowCache rows;
  // The overload with a row cache must give the same list as the one without. The cache starts
  // empty here, so this covers filling it.
  EXPECT_EQ(json::write_compact(json::to_value(present_containers_list(map, live, settings, now, rows))),
            json::write_compact(json::to_value(present_containers_list(map, live, settings, now))));
  HubState s = usable_state(map);
  s.live_stats = live;
  // A fraction, a gap and a very large number go into the rings.
  s.machine_rings.cpu.push(33.3333);
  s.machine_rings.cpu.push(std::nullopt);
  s.machine_rings.memory.push(1e15);
  s.machine_sample = MachineSample{12.5, 4096, std::nullopt};
  same_as_value_tree(present_panel(s, engine_banners(vm(Phase::running, true, true, Reason{"x", "y"}), {false, false})));
  // A default state covers the panel with its optional values absent.
  same_as_value_tree(present_panel(HubState{}, {}));
  const ContainerModel& m = map.at("a1");
  StatsHistory h = stats_history_new();
  stats_history_push(h, live["a1"]);
  auto inspect = nlohmann::json::parse(R"({"Config":{"Env":["A=1"]},"HostConfig":{"RestartPolicy":{"Name":"always"}}})");
  auto cards = present_inspector_cards(m, &inspect, &live["a1"], 1, now);
  // The sync value is set by hand, and index 7 relies on present_inspector_cards returning at
  // least eight cards.
  cards[7].sync = nlohmann::json::parse(R"({"lines":[],"polling":null,"git":null})");
  same_as_value_tree(InspectorVM{m.id, present_inspector_header(m), OverviewVM{cards}, present_inspector_stats(m, h)});
  same_as_value_tree(present_list_area(vm(Phase::failed, false, false, Reason{"a", "b"}), true));
  same_as_value_tree(SidebarVM{3, std::nullopt, 1, 2});
}

}  // namespace
}  // namespace pemrow
