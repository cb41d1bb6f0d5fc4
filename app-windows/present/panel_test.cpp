// The tray panel: how many rows fit, and what it shows while the engine cannot be used.

#include "app-windows/present/panel.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/present/presenter_fixtures.h"
#include "app-windows/present/readiness.h"

namespace pemrow {
namespace {

using namespace std::chrono_literals;

using Panel = WithWsl;

// Five rows are shared by all groups. The three maps let the budget run out inside a group,
// exactly at the end of a group, and among the containers without a project.
TEST_F(Panel, RowBudget) {
  ContainerMap seven;
  for (int i = 0; i < 7; ++i) {
    std::string id = "c" + std::to_string(i);
    seven.insert_or_assign(id, container(id, id, "running", compose("p", id)));
  }
  HubState s = usable_state(seven);
  PanelVM p = present_panel(s, {});
  ASSERT_EQ(p.running.groups.size(), 1u);
  EXPECT_EQ(p.running.groups[0].rows.size(), 5u);
  // The count covers all members, not just the five that have a row.
  EXPECT_EQ(p.running.groups[0].count, "7/7");
  EXPECT_EQ(p.running.count, 7u);
  EXPECT_EQ(p.running.more, 2u);
  // Expanding the same state lifts the limit, so nothing is left over.
  s.panel_expanded = true;
  p = present_panel(s, {});
  EXPECT_EQ(p.running.groups[0].rows.size(), 7u);
  EXPECT_EQ(p.running.more, 0u);

  // Projects of three, two and one: the third group is not listed at all.
  ContainerMap three_two_one;
  for (auto [project, n] : {std::pair{"a", 3}, {"b", 2}, {"c", 1}}) {
    for (int i = 0; i < n; ++i) {
      std::string id = std::string(project) + std::to_string(i);
      three_two_one.insert_or_assign(id, container(id, id, "running", compose(project, id)));
    }
  }
  // The first two groups take 3 + 2 rows and use up the budget, so the third container group is
  // missing and its one member is counted in more. The header still counts all three projects and
  // six containers.
  p = present_panel(usable_state(three_two_one), {});
  ASSERT_EQ(p.running.groups.size(), 2u);
  EXPECT_EQ(p.running.groups[1].rows.size(), 2u);
  EXPECT_EQ(p.running.more, 1u);
  EXPECT_EQ(p.header.projects, "3 projects");
  EXPECT_EQ(p.header.running, "6 running");

  // Three in a project and three without one: 3 rows, then "Other" with 2.
  ContainerMap mixed;
  for (int i = 0; i < 3; ++i) {
    std::string a = "p" + std::to_string(i), b = "o" + std::to_string(i);
    mixed.insert_or_assign(a, container(a, a, "running", compose("proj", a)));
    // o2 is paused and still counts as live. That makes six live containers, of which five get a
    // row.
    mixed.insert_or_assign(b, container(b, b, i == 2 ? "paused" : "running"));
  }
  // An exited member gets no row but raises the project's total, hence 3/4.
  mixed.insert_or_assign("x", container("x", "x", "exited", compose("proj", "x")));
  p = present_panel(usable_state(mixed), {});
  ASSERT_EQ(p.running.groups.size(), 2u);
  EXPECT_EQ(p.running.groups[0].count, "3/4");
  EXPECT_EQ(p.running.groups[1].title, "Other");
  EXPECT_FALSE(p.running.groups[1].project);
  EXPECT_EQ(p.running.groups[1].count, "");
  EXPECT_EQ(p.running.groups[1].rows.size(), 2u);
  EXPECT_EQ(p.running.more, 1u);
}

TEST_F(Panel, NotUsableAndQuickActions) {
  // A default state holds no list and presents as stopped, so the header offers a start and there
  // are no tiles.
  HubState stopped;
  PanelVM p = present_panel(stopped, {});
  EXPECT_FALSE(p.tiles);
  EXPECT_EQ(p.header.dot, StateRole::stopped);
  EXPECT_EQ(p.header.label, "Containers are stopped");
  EXPECT_TRUE(p.header.start);
  EXPECT_FALSE(p.header.running);
  // Index 1 is the stop action while no update is ready. Below, the update entry goes in front and
  // moves it to index 2.
  EXPECT_FALSE(p.quick_actions[1].enabled);
  EXPECT_EQ(p.quick_actions.size(), 3u);
  EXPECT_EQ(p.quit.shortcut, "Ctrl Q");

  HubState ready = usable_state({});
  ready.update_ready = true;
  p = present_panel(ready, {});
  ASSERT_EQ(p.quick_actions.size(), 4u);
  EXPECT_EQ(p.quick_actions[0].action, "app.install-update");
  EXPECT_FALSE(p.quick_actions[0].shortcut);
  EXPECT_TRUE(p.quick_actions[2].enabled);
  ASSERT_TRUE(p.tiles);
  // No machine sample is set, so CPU and network show a dash but memory shows 0 bytes.
  EXPECT_EQ((*p.tiles)[0].value, "\u2014");
  EXPECT_EQ((*p.tiles)[1].value, "0 bytes");
  EXPECT_EQ((*p.tiles)[2].value, "\u2014");
  // An empty memory ring still reports a scale, here 64 * 1024 * 1024 bytes.
  EXPECT_EQ((*p.tiles)[1].ring.scale_max, 67108864.0);

  // A live machine without a ready API and without a held list is what gives connecting. The dot
  // is partial although the phase is running.
  HubState starting = usable_state({});
  starting.vm = vm(Phase::running, true, false);
  starting.containers.reset();
  p = present_panel(starting, {});
  EXPECT_EQ(p.header.dot, StateRole::partial);
  EXPECT_TRUE(p.header.pulsing);
  EXPECT_EQ(p.header.label, "Connecting…");
}

}  // namespace
}  // namespace pemrow
