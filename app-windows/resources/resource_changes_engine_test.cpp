// Create, remove and prune over the real engine through the stand-in supervisor: what the page
// state selects afterwards, the engine's own refusal of an in-use volume, a prune that keeps to
// its label filter, and the anonymous-only volume prune refused where the engine would take named
// volumes too.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/resources/resource_change_tasks.h"
#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

using namespace std::chrono_literals;

// Waits for the condition; the deadline only ends a hung run.
bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + 180s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class ChangesOverEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::Standin::start(env);
    ASSERT_TRUE(started) << started.error().text;
    standin = std::move(*started);
    hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, standin->root(), runtime::executor());
    Hub::start(hub);
    page = std::make_shared<ResourcesPage>(hub, [](const std::string&, const std::string&) {}, [] { return true; });
    ResourcesPage::start(page);
    ASSERT_TRUE(eventually([&] { return page->snapshot("volumes")["loading"] == false; })) << standin->log();
  }

  std::optional<std::string> selected(const std::string& name) {
    return page->with_state([&](ResourcesState& s) { return s.list_state(name).selected; });
  }
  bool shown_selected(const std::string& name, const std::string& id) {
    auto item = row(name, id);
    return item.is_object() && item["selected"] == true;
  }
  // The row of the page whose id is `id`, as the page shows it now; null when not listed.
  nlohmann::json row(const std::string& name, const std::string& id) {
    auto view = page->snapshot(name);
    for (const auto& item : view["items"])
      if (item["id"] == id) return item;
    return nullptr;
  }
  nlohmann::json engine(const std::string& target) {
    auto value = runtime::block_on(pipes::get_json<nlohmann::json>(standin->docker_pipe(), target));
    return value ? *value : nlohmann::json(value.error().text);
  }
  bool engine_has_network(const std::string& name) {
    for (const auto& network : engine("/networks"))
      if (network["Name"] == name) return true;
    return false;
  }

  testing::TestEnv env;
  std::unique_ptr<testing::Standin> standin;
  std::shared_ptr<Hub> hub;
  std::shared_ptr<ResourcesPage> page;
};

TEST_F(ChangesOverEngine, ALabelledVolumeAndNetworkAreMadeAndSelected) {
  auto made = runtime::block_on(create_resource(page, "volumes", " chg-data ", "env=test, tier"));
  ASSERT_TRUE(made) << made.error().text;
  auto volume = engine("/volumes/chg-data");
  EXPECT_EQ(volume["Labels"], (nlohmann::json{{"env", "test"}, {"tier", ""}})) << volume.dump();
  ASSERT_TRUE(eventually([&] { return shown_selected("volumes", "chg-data"); })) << page->snapshot("volumes").dump();
  EXPECT_EQ(selected("volumes"), "chg-data");

  // A nameless volume: the engine's name for it becomes the selection.
  ASSERT_TRUE(runtime::block_on(create_resource(page, "volumes", "", "")));
  auto nameless = selected("volumes");
  ASSERT_TRUE(nameless && nameless->size() == 64) << nameless.value_or("(none)");
  ASSERT_TRUE(eventually([&] { return shown_selected("volumes", *nameless); }));

  // A network right after the volumes: the engine sends no network event, so the create's refresh
  // request alone must bring it in, even when it meets the volumes' late events.
  auto network = runtime::block_on(create_resource(page, "networks", "chg-net", "env=test"));
  ASSERT_TRUE(network) << network.error().text;
  auto id = selected("networks");
  ASSERT_TRUE(id);
  EXPECT_EQ(engine("/networks/" + *id)["Labels"], (nlohmann::json{{"env", "test"}}));
  ASSERT_TRUE(eventually([&] { return shown_selected("networks", *id); }))
      << page->snapshot("networks").dump() << "\n" << engine("/networks").dump()
      << page->with_state([](ResourcesState& s) { return nlohmann::json(s.failures).dump(); });
  EXPECT_EQ(row("networks", *id)["title"], "chg-net");

  // A bad label is refused before anything is sent.
  auto refused = runtime::block_on(create_resource(page, "networks", "chg-never", "ok=1, =x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "=x is not a key=value label");
  EXPECT_FALSE(engine_has_network("chg-never"));
  EXPECT_EQ(selected("networks"), id);
  ASSERT_TRUE(runtime::block_on(remove_resource(page, "networks", *id, false)));
}

TEST_F(ChangesOverEngine, AnInUseVolumeIsRefusedByTheEngineAndAnUnusedOneRemoved) {
  ASSERT_TRUE(runtime::block_on(create_resource(page, "volumes", "chg-used", "")));
  // A container that is only created holds its volume as much as a running one.
  nlohmann::json body{{"Image", standin->image()}, {"Cmd", {"true"}}, {"HostConfig", {{"Binds", {"chg-used:/data"}}}}};
  auto container = runtime::block_on(
      pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/containers/create?name=chg-user", body));
  ASSERT_TRUE(container) << container.error().text;

  auto refused = runtime::block_on(remove_resource(page, "volumes", "chg-used", false));
  ASSERT_FALSE(refused);
  // The engine's own words, unchanged: what a DELETE of the volume answers.
  auto direct = runtime::block_on(pipes::send(standin->docker_pipe(), "DELETE", "/volumes/chg-used"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(refused.error().text, direct.error().text);
  EXPECT_NE(refused.error().text.find("chg-used"), std::string::npos) << refused.error().text;
  EXPECT_EQ(selected("volumes"), "chg-used");
  EXPECT_EQ(engine("/volumes/chg-used")["Name"], "chg-used");

  ASSERT_TRUE(runtime::block_on(pipes::send(standin->docker_pipe(), "DELETE", "/containers/chg-user?force=1")));
  auto removed = runtime::block_on(remove_resource(page, "volumes", "chg-used", false));
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(selected("volumes"), std::nullopt);
  EXPECT_TRUE(engine("/volumes/chg-used").is_string()) << "the engine no longer knows it";
  ASSERT_TRUE(eventually([&] { return page->snapshot("volumes")["loading"] == false && row("volumes", "chg-used").is_null(); }));
}

// With the disk page shown, a remove or a prune replies only once the disk has been measured
// again: the page shows the new figures when the sheet closes.
TEST_F(ChangesOverEngine, ARemoveOrPruneMeasuresTheShownDiskBeforeItReplies) {
  // A page without its event watcher: nothing but the change itself measures the disk again.
  auto quiet = std::make_shared<ResourcesPage>(hub, [](const std::string&, const std::string&) {}, [] { return true; });
  for (const char* name : {"chg-disk-a", "chg-disk-b"})
    ASSERT_TRUE(runtime::block_on(pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/volumes/create", {{"Name", name}})));
  auto measured = [&] {
    return quiet->with_state([](ResourcesState& s) -> std::optional<std::size_t> {
      if (s.disk.loading || !s.disk.report || !s.disk.report->volumes) return std::nullopt;
      return s.disk.report->volumes->size();
    });
  };
  auto engine_volumes = [&] { return engine("/system/df")["Volumes"].size(); };
  quiet->show_page("disk");
  ASSERT_TRUE(eventually([&] { return measured() == engine_volumes(); })) << engine("/system/df").dump();
  ASSERT_GE(*measured(), 2u);

  ASSERT_TRUE(runtime::block_on(remove_resource(quiet, "volumes", "chg-disk-a", false)));
  EXPECT_EQ(measured(), engine_volumes()) << "measured before the remove replied";
  auto pruned = runtime::block_on(prune_resources(quiet, PruneKind::volumes, PruneOptions{.all = true}));
  ASSERT_TRUE(pruned) << pruned.error().text;
  EXPECT_EQ(measured(), engine_volumes()) << "measured before the prune replied";
  EXPECT_TRUE(engine("/volumes/chg-disk-b").is_string()) << "pruned";

  // Not shown: the change does not wait for a measurement.
  quiet->show_page("volumes");
  ASSERT_TRUE(runtime::block_on(pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/volumes/create", {{"Name", "chg-disk-c"}})));
  ASSERT_TRUE(runtime::block_on(remove_resource(quiet, "volumes", "chg-disk-c", false)));
  EXPECT_FALSE(quiet->with_state([](ResourcesState& s) { return s.disk.loading; }));
}

TEST_F(ChangesOverEngine, NetworksArePrunedByLabelOnly) {
  ASSERT_TRUE(runtime::block_on(create_resource(page, "networks", "chg-keep", "chg=keep")));
  ASSERT_TRUE(runtime::block_on(create_resource(page, "networks", "chg-drop", "chg=drop")));
  auto report = runtime::block_on(prune_resources(page, PruneKind::networks, {.labels = " chg=drop "}));
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(*report, "Removed 1 network.");
  EXPECT_FALSE(engine_has_network("chg-drop"));
  EXPECT_TRUE(engine_has_network("chg-keep"));
  EXPECT_TRUE(engine_has_network("podman") || engine_has_network("bridge"));
  auto again = runtime::block_on(prune_resources(page, PruneKind::networks, {.labels = "chg=drop"}));
  EXPECT_EQ(again.value_or("(failed)"), "Nothing to remove.");
  ASSERT_TRUE(eventually([&] {
    auto items = page->snapshot("networks")["items"];
    return std::none_of(items.begin(), items.end(), [](const auto& item) { return item["title"] == "chg-drop"; });
  }));
  ASSERT_TRUE(runtime::block_on(prune_resources(page, PruneKind::networks, {.labels = "chg=keep"})));
}

TEST_F(ChangesOverEngine, AnAnonymousOnlyVolumePruneIsRefusedOnAnOlderEngine) {
  std::string api = engine("/version").value("ApiVersion", "");
  int major = 0, minor = 0;
  std::sscanf(api.c_str(), "%d.%d", &major, &minor);
  if (std::pair{major, minor} >= std::pair{1, 42}) GTEST_SKIP() << "the engine speaks API " << api << ": it keeps named volumes";
  ASSERT_TRUE(runtime::block_on(create_resource(page, "volumes", "chg-named", "")));
  auto refused = runtime::block_on(prune_resources(page, PruneKind::volumes, {}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("(API " + api + ", older than 1.42)"), std::string::npos) << refused.error().text;
  EXPECT_EQ(engine("/volumes/chg-named")["Name"], "chg-named");
  // Named volumes too, as asked: such an engine refuses the `all` filter, so none is sent, and the
  // unused named volume goes.
  auto pruned = runtime::block_on(prune_resources(page, PruneKind::volumes, {.all = true}));
  ASSERT_TRUE(pruned) << pruned.error().text;
  EXPECT_TRUE(engine("/volumes/chg-named").is_string());
}

}  // namespace
}  // namespace pemrow::resources
