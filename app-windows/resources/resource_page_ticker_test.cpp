// The page ticker with its waits held in a gate: it waits only while a list page is shown, a change
// of page starts the wait afresh, a tick republishes while the main window exists and otherwise
// forgets the visible page.

#include <gtest/gtest.h>

#include <atomic>

#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/pause_gate.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

using testing::eventually;
using testing::PauseGate;

// What the page sent, shared with the ticker, which outlives the test.
struct Sent {
  std::mutex mutex;
  std::vector<std::string> volumes;  // the payloads of "resources:volumes"
  size_t count() {
    std::lock_guard lock(mutex);
    return volumes.size();
  }
};

TEST(PageTicker, TicksOnListPagesAndAPageChangeStartsTheWaitAfresh) {
  testing::TestEnv env;
  auto gate = std::make_shared<PauseGate>();
  auto sent = std::make_shared<Sent>();
  auto main_open = std::make_shared<std::atomic<bool>>(true);
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  hub->pause = PauseGate::pause_of(gate);
  auto page = std::make_shared<ResourcesPage>(
      hub,
      [sent](const std::string& name, const std::string& payload) {
        std::lock_guard lock(sent->mutex);
        if (name == "resources:volumes") sent->volumes.push_back(payload);
      },
      [main_open] { return main_open->load(); });
  page->publish();
  ASSERT_EQ(sent->count(), 1u);
  Hub::spawn_loop(hub, resource_page_ticker(page));

  // The ports page has no ages: the ticker waits for the next page, not for a tick.
  page->show_page("ports");
  page->show_page("images");
  ASSERT_TRUE(eventually([&] { return gate->held() >= 1; }));
  EXPECT_EQ(gate->last(), tick_period);
  size_t before = gate->held();
  page->show_page("volumes");
  ASSERT_TRUE(eventually([&] { return gate->held() == before + 1; }));
  EXPECT_EQ(gate->last(), tick_period);

  // A change made without publishing: only the tick sends it.
  page->with_state([](ResourcesState& state) {
    state.volumes = std::vector<Volume>{Volume{.name = "v"}};
    state.containers = std::vector<ResourceContainer>{};
  });
  EXPECT_EQ(sent->count(), 1u);
  gate->release();
  ASSERT_TRUE(eventually([&] { return sent->count() == 2u; }));
  EXPECT_NE(sent->volumes.back().find(R"("count":1)"), std::string::npos) << sent->volumes.back();
  // The next wait began with the same page shown.
  ASSERT_TRUE(eventually([&] { return gate->held() == before + 2; }));

  // With the main window gone, a tick forgets the page instead of publishing.
  *main_open = false;
  page->with_state([](ResourcesState& state) { state.volumes->push_back(Volume{.name = "w"}); });
  gate->release();
  ASSERT_TRUE(eventually([&] { return !page->visible_page(); }));
  EXPECT_EQ(sent->count(), 2u);
}

}  // namespace
}  // namespace pemrow::resources
