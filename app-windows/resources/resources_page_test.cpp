#include "app-windows/resources/resources_page.h"

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

class PageState : public ::testing::Test {
 protected:
  std::vector<std::string> sent(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [event, payload] : events)
      if (event == name) out.push_back(payload);
    return out;
  }
  testing::TestEnv env;
  std::vector<std::pair<std::string, std::string>> events;
  std::shared_ptr<Hub> hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  std::shared_ptr<ResourcesPage> page = std::make_shared<ResourcesPage>(
      hub, [this](const std::string& name, const std::string& payload) { events.emplace_back(name, payload); }, [] { return true; });
};

Volume volume(std::string name) { return Volume{.name = std::move(name), .driver = "local"}; }

TEST_F(PageState, PublishSendsOnlyChangedViewsAndCountsToTheHub) {
  page->publish();
  ASSERT_EQ(events.size(), 6u);  // images, volumes, networks, ports, disk, pull: nothing was sent before
  EXPECT_EQ(events[0].first, "resources:images");
  EXPECT_EQ(events[3].first, "resources:ports");
  EXPECT_EQ(events[4].first, "resources:disk");
  EXPECT_EQ(events[5].first, "resources:pull");
  page->publish();
  EXPECT_EQ(events.size(), 6u);
  page->apply_lists({.volumes = Result<std::vector<Volume>>(std::vector<Volume>{volume("a")}),
                     .containers = Result<std::vector<ResourceContainer>>(std::vector<ResourceContainer>{})});
  // Images and networks still wait for their lists: their loading views did not change. The
  // ports page no longer says the engine is not ready.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[6].first, "resources:volumes");
  EXPECT_NE(events[6].second.find(R"("count":1)"), std::string::npos);
  EXPECT_EQ(events[7].first, "resources:ports");
  auto sidebar = nlohmann::json::parse(hub->snapshot())["sidebar"];
  EXPECT_EQ(sidebar["volumes"], 1) << sidebar.dump();
}

TEST_F(PageState, AFailedFetchKeepsTheListAndStaleSelectionsGo) {
  auto containers = Result<std::vector<ResourceContainer>>(std::vector<ResourceContainer>{});
  page->apply_lists({.volumes = Result<std::vector<Volume>>(std::vector<Volume>{volume("a"), volume("b")}), .containers = containers});
  page->select("volumes", "b");
  page->select("networks", "n1");  // a page whose list is not loaded
  page->apply_lists({.volumes = Result<std::vector<Volume>>(fail("GET /volumes: unexpected JSON"))});
  auto view = page->snapshot("volumes");
  EXPECT_EQ(view["count"], 2);
  EXPECT_EQ(view["items"][1]["selected"], true);
  EXPECT_EQ(page->with_state([](ResourcesState& s) { return s.failures.at("volumes"); }), "GET /volumes: unexpected JSON");
  EXPECT_FALSE(page->with_state([](ResourcesState& s) { return s.list_state("networks").selected.has_value(); }));

  page->apply_lists({.volumes = Result<std::vector<Volume>>(std::vector<Volume>{volume("a")})});
  EXPECT_FALSE(page->with_state([](ResourcesState& s) { return s.failures.contains("volumes"); }));
  EXPECT_FALSE(page->with_state([](ResourcesState& s) { return s.list_state("volumes").selected.has_value(); }));

  // Not loaded, with a failure of its own: the failed view.
  page->clear_lists();
  page->apply_lists({.images = Result<std::vector<ImageSummary>>(fail("Container Services are not running")), .containers = containers});
  EXPECT_EQ(page->snapshot("images")["failed"]["message"], "Container Services are not running");
  EXPECT_EQ(page->snapshot("volumes")["loading"], true);
}

// A refresh already under way when an item was created answers without it: the selection of the
// new item stays until a list asked for after the selection leaves it out.
TEST_F(PageState, AListAskedForBeforeASelectionKeepsIt) {
  auto containers = Result<std::vector<ResourceContainer>>(std::vector<ResourceContainer>{});
  auto volumes = [](std::vector<std::string> names) {
    std::vector<Volume> list;
    for (auto& name : names) list.push_back(volume(name));
    return Result<std::vector<Volume>>(std::move(list));
  };
  auto selected = [&] { return page->with_state([](ResourcesState& s) { return s.list_state("volumes").selected; }); };
  page->apply_lists({.volumes = volumes({"a"}), .containers = containers});

  std::uint64_t under_way = page->begin_fetch();
  page->select_created("volumes", "new");
  page->apply_lists({.volumes = volumes({"a"}), .containers = containers, .fetch = under_way});
  EXPECT_EQ(selected(), "new");
  // A later refresh of other lists leaves the volume list as it was asked for: still before.
  page->apply_lists({.containers = containers, .fetch = page->begin_fetch()});
  EXPECT_EQ(selected(), "new");
  page->apply_lists({.volumes = volumes({"a", "new"}), .fetch = page->begin_fetch()});
  EXPECT_EQ(selected(), "new");
  EXPECT_EQ(page->snapshot("volumes")["items"][1]["selected"], true);

  // A user's own selection counts alike; a list asked for after it drops a missing item.
  std::uint64_t before = page->begin_fetch();
  page->select("volumes", "gone");
  page->apply_lists({.volumes = volumes({"a"}), .fetch = before});
  EXPECT_EQ(selected(), "gone");
  page->apply_lists({.volumes = volumes({"a"}), .fetch = page->begin_fetch()});
  EXPECT_EQ(selected(), std::nullopt);
}

TEST_F(PageState, SettingsCommandsActOnListPagesOnly) {
  page->set_list("volumes", ResourceFilter::unused, std::string("  Data "), std::nullopt);
  auto view = page->snapshot("volumes");
  EXPECT_EQ(view["filter"], "unused");
  EXPECT_EQ(view["search"], "  Data ");
  EXPECT_EQ(view["sort"], "name");
  size_t before = events.size();
  page->set_list("ports", ResourceFilter::unused, std::nullopt, std::nullopt);
  page->select("disk", "x");
  EXPECT_EQ(events.size(), before);
  EXPECT_TRUE(page->snapshot("Images").is_null());
  EXPECT_TRUE(page->snapshot("nothing").is_null());
  EXPECT_EQ(page->snapshot("pull")["phase"], "idle");
}

TEST_F(PageState, PullCommandsAndStaleGenerations) {
  // No engine: the pull fails with the pipe's text, and a stale task's steps are dropped.
  page->pull("busybox");
  std::uint64_t first = page->with_state([](ResourcesState& s) { return s.pull.generation; });
  ASSERT_TRUE(testing::eventually([&] { return page->snapshot("pull")["phase"] != "pulling"; }));
  EXPECT_EQ(page->snapshot("pull")["error"], "Container Services are not running");
  // A pull in flight (held there: no task runs it).
  page->with_state([](ResourcesState& s) { s.pull.start("busybox:2"); });
  page->pull("ignored while pulling");
  EXPECT_EQ(page->snapshot("pull")["reference"], "busybox:2");
  page->pull_progress(first, PullLine{.error = "stale"});
  page->pull_finished(first, std::string("stale"));
  page->pull_cancel();
  auto view = page->snapshot("pull");
  EXPECT_EQ(view["phase"], "cancelled");
  EXPECT_TRUE(view["error"].is_null());
  page->pull_reset();
  EXPECT_EQ(page->snapshot("pull")["phase"], "idle");
}

}  // namespace
}  // namespace pemrow::resources
