// The resource pages' state over the real engine through the stand-in supervisor: the lists
// follow the engine's events and never wait for a Compose folder's repository, and the pull sheet
// goes from contacting the registry through the layer counts to pulled, or to cancelled with no
// image left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "tests/registry_fixture/pull_stage.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::resources {
namespace {

using namespace std::chrono_literals;

struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> list;
  std::vector<nlohmann::json> of(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : list)
      if (event == name) out.push_back(payload);
    return out;
  }
};

class ResourcesOverEngine : public ::testing::Test, protected testing::PullStage {
 protected:
  void SetUp() override {
    auto started = start_pull_stage("page-test/bb");
    ASSERT_TRUE(started) << long_text(started.error());

    hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, standin->root(), runtime::executor());
    Hub::start(hub);
    page = std::make_shared<ResourcesPage>(
        hub,
        [events = events](const std::string& name, const std::string& payload) {
          std::lock_guard lock(events->mutex);
          events->list.emplace_back(name, nlohmann::json::parse(payload));
        },
        [] { return true; });
    ResourcesPage::start(page);
  }

  // The titles of a list page's rows.
  std::vector<std::string> titles(const std::string& name) {
    std::vector<std::string> out;
    auto view = page->snapshot(name);
    for (const auto& item : view["items"]) out.push_back(item["title"].get<std::string>());
    return out;
  }
  bool lists(const std::string& name, const std::string& title) {
    auto all = titles(name);
    return std::find(all.begin(), all.end(), title) != all.end();
  }

  std::shared_ptr<Hub> hub;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<ResourcesPage> page;
};

TEST_F(ResourcesOverEngine, ListsFollowTheEnginesEvents) {
  ASSERT_TRUE(eventually([&] { return page->snapshot("volumes")["loading"] == false; })) << standin->log();
  auto created = runtime::block_on(pipes::post_json<nlohmann::json>(
      standin->docker_pipe(), "/volumes/create", {{"Labels", {{"com.docker.compose.project", "shop"}}}, {"Name", "page-data"}}));
  ASSERT_TRUE(created) << created.error().text;
  ASSERT_TRUE(eventually([&] { return lists("volumes", "page-data"); })) << page->snapshot("volumes").dump();
  auto items = page->snapshot("volumes")["items"];
  auto row = std::find_if(items.begin(), items.end(), [](const auto& item) { return item["id"] == "page-data"; });
  EXPECT_EQ((*row)["subtitle"], "local \u00B7 Compose shop");
  EXPECT_EQ((*row)["metric"], "No containers");

  // A network made and removed through the pipe, as `docker network create` makes it: the
  // engine's event of each is all that tells the page.
  auto network = runtime::block_on(pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/networks/create", {{"Name", "page-net"}}));
  ASSERT_TRUE(network) << network.error().text;
  ASSERT_TRUE(eventually([&] { return lists("networks", "page-net"); })) << page->snapshot("networks").dump();
  // The published events carry the same views.
  ASSERT_TRUE(eventually([&] { return !events->of("resources:networks").empty() && events->of("resources:networks").back() == page->snapshot("networks"); }));
  ASSERT_TRUE(runtime::block_on(pipes::send(standin->docker_pipe(), "DELETE", "/networks/page-net")));
  ASSERT_TRUE(eventually([&] { return !lists("networks", "page-net"); })) << page->snapshot("networks").dump();
}

// A stream filtered as a user filters `docker events`: the pipe's network changes reach it in
// Docker's form, each once, in the order they were made.
TEST_F(ResourcesOverEngine, NetworkChangesReachAFilteredEventStream) {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() - 1;
  auto stream = [&](const std::string& filters) {
    auto opened = runtime::block_on(pipes::get_stream(standin->docker_pipe(), "/events?filters=" + text::percent_encode(filters)));
    EXPECT_TRUE(opened) << opened.error().text;
    return std::move(*opened);
  };
  auto joins = stream(R"({"type":["network"],"event":["connect","disconnect"]})");
  auto shop = stream(R"({"network":["shop-net"]})");
  auto post = [&](const std::string& target, const nlohmann::json& body) {
    auto reply = runtime::block_on(pipes::request(standin->docker_pipe(), "POST", target, body));
    EXPECT_TRUE(reply) << target << ": " << (reply ? "" : reply.error().text);
    auto text = reply ? runtime::block_on(pipes::read_body(*reply)) : Result<std::string>(std::string());
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  };
  std::string net = post("/networks/create", {{"Name", "shop-net"}})["Id"];
  std::string other = post("/networks/create", {{"Name", "other-net"}})["Id"];
  auto web = standin->run("web", {"sleep", "300"});
  ASSERT_TRUE(web) << web.error().text;
  post("/networks/shop-net/connect", {{"Container", "web"}});
  post("/networks/shop-net/disconnect", {{"Container", "web"}});
  post("/networks/other-net/connect", {{"Container", *web}});
  ASSERT_TRUE(runtime::block_on(pipes::send(standin->docker_pipe(), "DELETE", "/networks/" + net)));

  auto next = [](pipes::LineStream& events) {
    auto line = runtime::block_on(events.next_line());
    return line ? nlohmann::json::parse(*line) : nlohmann::json();
  };
  // Docker's shape: the network is the actor, the container an attribute. The connect to the
  // other network comes next: Podman's own events of the first two were left out.
  auto connected = next(joins);
  EXPECT_EQ(connected["Action"], "connect") << connected;
  EXPECT_EQ(connected["Actor"]["ID"], net);
  EXPECT_EQ(connected["Actor"]["Attributes"], (nlohmann::json{{"container", *web}, {"name", "shop-net"}, {"type", "bridge"}}));
  EXPECT_EQ(next(joins)["Action"], "disconnect");
  auto third = next(joins);
  EXPECT_EQ(third["Action"], "connect") << third;
  EXPECT_EQ(third["Actor"]["ID"], other) << third;

  std::vector<std::string> actions;
  for (int i = 0; i < 4; ++i) {
    auto event = next(shop);
    EXPECT_EQ(event["Actor"]["ID"], net) << event;
    actions.push_back(event.value("Action", ""));
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "connect", "disconnect", "destroy"}));

  // Asked for afterwards, between two moments, the same events are told again.
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string until = fmt::format("{}.{:09}", now / 1000000000, now % 1000000000);
  auto past = runtime::block_on(pipes::get_stream(standin->docker_pipe(),
      "/events?since=" + std::to_string(since) + "&until=" + until +
      "&filters=" + text::percent_encode(R"({"type":["network"],"network":["shop-net"]})")));
  ASSERT_TRUE(past) << past.error().text;
  actions.clear();
  while (auto line = runtime::block_on(past->next_line())) actions.push_back(nlohmann::json::parse(*line).value("Action", ""));
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "connect", "disconnect", "destroy"}));
}

// A Compose working folder is a label that any container sets. Here its ".git" is a FIFO, whose
// open for reading would wait for a writer, and the look-up of its repository cannot even start
// while the blocking pool is busy: the lists still follow the engine, and the folder counts as in
// no repository until its answer comes, which it does as soon as the pool is free.
TEST_F(ResourcesOverEngine, ListsNeverWaitForAComposeFoldersRepository) {
  ASSERT_TRUE(eventually([&] { return page->snapshot("volumes")["loading"] == false; })) << standin->log();
  const std::string folder = (env.dir() / "shop").string();
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder + "/.git").c_str(), 0600), 0);

  // Every thread of the pool, however many it has, waits on the gate; the look-up queues behind.
  // The gate opens at the latest when the test ends, so that the pool can stop.
  struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    void open() {
      if (opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready) promise.set_value();
    }
    ~Gate() { open(); }
  } gate;
  for (int i = 0; i < 64; ++i)
    boost::asio::post(runtime::shared().blocking_pool(), [opened = gate.opened] { opened.wait(); });

  nlohmann::json body{{"Image", standin->image()},
                      {"Cmd", {"true"}},
                      {"Labels", {{"com.docker.compose.project", "shop"}, {"com.docker.compose.project.working_dir", folder}}}};
  auto container = runtime::block_on(pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/containers/create?name=shop-web", body));
  ASSERT_TRUE(container) << container.error().text;
  auto pending = [&] { return page->with_state([&](ResourcesState& s) { return s.git_pending.contains(folder); }); };
  ASSERT_TRUE(eventually(pending)) << standin->log();

  auto created = runtime::block_on(pipes::post_json<nlohmann::json>(standin->docker_pipe(), "/volumes/create", {{"Name", "shop-data"}}));
  ASSERT_TRUE(created) << created.error().text;
  ASSERT_TRUE(eventually([&] { return lists("volumes", "shop-data"); })) << page->snapshot("volumes").dump();
  EXPECT_TRUE(pending());

  gate.open();
  ASSERT_TRUE(eventually([&] {
    return page->with_state([&](ResourcesState& s) { return s.git_repos.contains(folder) && !s.git_pending.contains(folder); });
  }));
  EXPECT_EQ(page->with_state([&](ResourcesState& s) { return s.git_repos.at(folder); }), std::nullopt);
}

TEST_F(ResourcesOverEngine, APullShowsItsProgressThenPulled) {
  std::string reference = registry->host() + "/page-test/bb:1";
  page->pull("  " + reference + " ");
  ASSERT_TRUE(eventually([&] { return page->snapshot("pull")["phase"] != "pulling"; })) << standin->log();
  auto final_view = page->snapshot("pull");
  EXPECT_EQ(final_view["phase"], "done") << final_view.dump();
  EXPECT_EQ(final_view["status"], "Pulled " + reference);
  EXPECT_EQ(final_view["fraction"], 1.0);
  // In order: contacting the registry, the layer counts, pulled.
  auto views = events->of("resources:pull");
  std::vector<std::string> statuses;
  for (const auto& view : views)
    if (view["phase"] == "pulling" || view["phase"] == "done") statuses.push_back(view["status"]);
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), "Contacting the registry\u2026");
  EXPECT_NE(statuses[1].find(" of "), std::string::npos) << statuses[1];
  EXPECT_EQ(statuses.back(), "Pulled " + reference);
  ASSERT_TRUE(eventually([&] { return lists("images", reference); })) << page->snapshot("images").dump();

  // A reference no engine would take fails at once, without a request.
  page->pull("busy box");
  auto refused = page->snapshot("pull");
  EXPECT_EQ(refused["phase"], "failed");
  EXPECT_EQ(refused["error"], "Enter an image reference, such as busybox:1.37");
}

TEST_F(ResourcesOverEngine, ACancelledPullLeavesNoImage) {
  std::string reference = relay->host() + "/page-test/bb:1";
  page->pull(reference);
  ASSERT_TRUE(eventually([&] { return relay->held() > 0; })) << standin->log();
  page->pull_cancel();
  EXPECT_EQ(page->snapshot("pull")["phase"], "cancelled");
  EXPECT_EQ(page->snapshot("pull")["status"], "Cancelled");
  ASSERT_TRUE(eventually([&] { return relay->hung_up() > 0; })) << standin->log();
  page->refresh_request.notify();
  auto images = runtime::block_on(pipes::get_json<nlohmann::json>(standin->docker_pipe(), "/images/json"));
  ASSERT_TRUE(images);
  EXPECT_EQ(images->dump().find("page-test"), std::string::npos) << images->dump();
  EXPECT_EQ(page->snapshot("pull")["phase"], "cancelled");
}

}  // namespace
}  // namespace pemrow::resources
