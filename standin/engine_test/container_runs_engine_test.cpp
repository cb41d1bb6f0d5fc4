// The container list as the program reads it through the stand-in over a real engine: start and
// exit times, exit codes and health checks reach the rows, the filter counts and the inspector;
// statistics name their container as a Docker engine does.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <date/date.h>

#include "app-windows/model/container_model.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "app-windows/present/containers_list.h"
#include "app-windows/present/container_details.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;

namespace pemrow {
namespace {

using Json = nlohmann::json;
using runtime::block_on;
using namespace std::chrono_literals;

std::chrono::system_clock::time_point parse_time(const std::string& text) {
  std::istringstream in(text);
  date::sys_time<std::chrono::nanoseconds> t;
  in >> date::parse("%FT%TZ", t);
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(t);
}

class ContainerRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::resolve_locale("en-US");
    auto started = testing::Engine::start_on_socket(env.dir() / "engine.sock");
    ASSERT_TRUE(started) << started.error().text;
    engine = std::move(*started);
    std::filesystem::create_directories(root / "logs");
    std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = false\n";
    auto bin = platform::running_program_path()->parent_path();
    auto child = platform::spawn_child({.program = bin / "pemrow-supervisor",
                                        .args = {"--root", root.string(), "--engine", "unix://" + engine->socket().string(), "--start"},
                                        .log_to = root / "logs" / "host.log"});
    ASSERT_TRUE(child) << child.error().text;
    supervisor = std::move(*child);
    ASSERT_TRUE(eventually([&] { return block_on(pipes::send(docker, "GET", "/_ping")).has_value(); })) << log();
  }
  void TearDown() override {
    ::kill(supervisor.id(), SIGTERM);
    (void)supervisor.wait();
  }
  std::string log() const {
    std::ifstream in(root / "logs" / "host.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string create(const std::string& name, Json spec) {
    spec["Image"] = testing::Engine::image;
    auto created = block_on(pipes::post_json<Json>(docker, "/containers/create?name=" + name, spec));
    EXPECT_TRUE(created) << long_text(created.error());
    return created ? (*created)["Id"].get<std::string>() : std::string();
  }
  Json inspect(const std::string& id) { return *block_on(pipes::get_json<Json>(docker, "/containers/" + id + "/json")); }
  std::string state(const std::string& id) { return inspect(id)["State"]["Status"]; }
  // The health status the container list gives; empty without one.
  std::string health(const std::string& id) {
    auto listed = block_on(pipes::get_json<Json>(docker, "/containers/json?all=1"));
    if (!listed) return {};
    for (const auto& item : *listed) {
      if (item["Id"] == id && item.contains("Health")) return item["Health"]["Status"];
    }
    return {};
  }

  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
  std::string docker = pipes::pipe_path(root, pipes::docker_pipe);
  std::unique_ptr<testing::Engine> engine;
  platform::ChildProcess supervisor;
};

TEST_F(ContainerRuns, TimesExitCodesAndHealthReachRowsCountsAndInspector) {
  // A Compose service with a health check, a container that exits with 3 and one killed (137).
  std::string web = create("shop-web-1", {{"Cmd", {"sleep", "300"}},
                                          {"Labels", {{"com.docker.compose.project", "shop"}, {"com.docker.compose.service", "web"}}},
                                          {"Healthcheck", {{"Test", {"CMD", "true"}}, {"Interval", 200000000}}}});
  std::string quitter = create("quitter", {{"Cmd", {"sh", "-c", "exit 3"}}});
  std::string killed = create("killed", {{"Cmd", {"sleep", "300"}}});
  for (const auto& id : {web, quitter, killed}) ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + killed + "/kill?signal=KILL")));
  ASSERT_TRUE(eventually([&] { return state(quitter) == "exited" && state(killed) == "exited"; }));
  // The stand-in runs the check on the container's schedule.
  ASSERT_TRUE(eventually([&] { return health(web) == "healthy"; })) << inspect(web)["State"] << log();

  auto listed = block_on(pipes::get_json<std::vector<ContainerSummary>>(docker, "/containers/json?all=1"));
  ASSERT_TRUE(listed) << long_text(listed.error());
  ContainerMap models;
  for (const auto& summary : *listed) models.emplace(summary.id, container_from_summary(summary));
  ASSERT_EQ(models.size(), 3u);
  const ContainerModel& running = models.at(web);
  const ContainerModel& exited = models.at(quitter);
  const ContainerModel& dead = models.at(killed);

  // Times as the engine's own inspect gives them, exit codes as the runs ended.
  ASSERT_TRUE(running.started);
  auto started = parse_time(inspect(web)["State"]["StartedAt"]);
  EXPECT_LE(std::chrono::abs(*running.started - started), 1s);
  EXPECT_EQ(exited.exit_code, 3);
  ASSERT_TRUE(exited.finished);
  EXPECT_LE(std::chrono::abs(*exited.finished - parse_time(inspect(quitter)["State"]["FinishedAt"])), 1s);
  EXPECT_EQ(dead.exit_code, 137);
  EXPECT_FALSE(dead.oom_killed);
  EXPECT_EQ(running.health, HealthStatus::healthy);
  EXPECT_EQ(exited.health, std::nullopt);

  // What a user sees of them.
  auto now = std::chrono::system_clock::now();
  auto list = present_containers_list(models, {}, ListSettings{}, now);
  EXPECT_EQ(list.counts.running, 1u);
  EXPECT_EQ(list.counts.healthy, 1u);
  EXPECT_EQ(list.counts.unhealthy, 0u);
  auto up = present_container_row(running, nullptr, now, false);
  EXPECT_TRUE(up.status.starts_with("Up ") && up.status.size() > 3) << up.status;
  auto gone = present_container_row(dead, nullptr, now, false);
  EXPECT_TRUE(gone.status.starts_with("Exited ") && gone.status.ends_with(" ago")) << gone.status;
  EXPECT_EQ(gone.exit_code, 137);
  Json web_inspect = inspect(web);
  auto cards = present_inspector_cards(running, &web_inspect, nullptr, 0, now);
  auto health = std::find_if(cards.begin(), cards.end(), [](const auto& c) { return c.kind == CardKind::health; });
  ASSERT_NE(health, cards.end());
  EXPECT_EQ(health->value, "Healthy");

  // A container started again is a new run: its start time is the new one at once.
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + killed + "/start")));
  ASSERT_TRUE(eventually([&] { return state(killed) == "running"; }));
  auto again = block_on(pipes::get_json<Json>(docker, "/containers/json?all=1"));
  ASSERT_TRUE(again);
  for (const auto& item : *again) {
    if (item["Id"] != killed) continue;
    EXPECT_EQ(item["Pemrow"]["StartedAt"], inspect(killed)["State"]["StartedAt"]) << item["Pemrow"];
  }
}

// Each container's check runs on its own schedule, whichever way the container was made and
// started, and its health moves as on a Docker engine: the list, inspect, the events and what the
// user sees follow.
TEST_F(ContainerRuns, HealthChecksRunAndTheirRecordsFollow) {
  auto events = block_on(pipes::get_stream(docker, "/events?filters=" + text::percent_encode(
                                                       R"({"type":["container"],"event":["health_status"]})")));
  ASSERT_TRUE(events) << long_text(events.error());
  auto check = [](Json test, std::int64_t retries) {
    return Json{{"Test", std::move(test)}, {"Interval", 200000000}, {"Retries", retries}};
  };
  std::string fine = create("fine", {{"Cmd", {"sleep", "300"}}, {"Healthcheck", check({"CMD", "true"}, 3)}});
  std::string sick = create("sick", {{"Cmd", {"sleep", "300"}},
                                     {"Labels", {{"tier", "back"}}},
                                     {"Healthcheck", check({"CMD-SHELL", "exit 1"}, 2)}});
  for (const auto& id : {fine, sick}) ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  // One made and started by the engine's own command line, past the pipe.
  auto outside = engine->podman({"run", "-d", "--name", "outside", "--health-cmd", "true", "--health-interval", "200ms",
                                 testing::Engine::image, "sleep", "300"});
  ASSERT_TRUE(outside) << outside.error().text;
  std::string beside = inspect("outside")["Id"];

  // A change of status is told once, in Docker's words.
  std::map<std::string, std::string> told;
  while (told.size() < 3) {
    auto line = block_on(events->next_line());
    ASSERT_TRUE(line) << log();
    auto event = Json::parse(*line);
    ASSERT_FALSE(told.contains(event["id"])) << *line;
    told[event["id"]] = event["Action"];
    if (event["id"] == sick) {
      EXPECT_EQ(event["Actor"]["Attributes"]["tier"], "back") << *line;
    }
  }
  EXPECT_EQ(told[fine], "health_status: healthy");
  EXPECT_EQ(told[sick], "health_status: unhealthy");
  EXPECT_EQ(told[beside], "health_status: healthy");

  // Inspect: the streak as Docker counts it, and the checks' own exit codes.
  Json ill = inspect(sick)["State"]["Health"];
  EXPECT_EQ(ill["Status"], "unhealthy") << ill;
  EXPECT_GE(ill["FailingStreak"].get<int>(), 2) << ill;
  ASSERT_FALSE(ill["Log"].empty());
  EXPECT_EQ(ill["Log"].back()["ExitCode"], 1);
  EXPECT_EQ(inspect(fine)["State"]["Health"]["FailingStreak"], 0);

  // The list's records, and the chips and rows a user sees.
  auto listed = block_on(pipes::get_json<std::vector<ContainerSummary>>(docker, "/containers/json?all=1"));
  ASSERT_TRUE(listed) << long_text(listed.error());
  ContainerMap models;
  for (const auto& summary : *listed) {
    models.emplace(summary.id, container_from_summary(summary));
    if (summary.id == sick) {
      EXPECT_GE(summary.health->failing_streak, 2);
    }
  }
  EXPECT_EQ(models.at(fine).health, HealthStatus::healthy);
  EXPECT_EQ(models.at(sick).health, HealthStatus::unhealthy);
  auto now = std::chrono::system_clock::now();
  auto list = present_containers_list(models, {}, ListSettings{}, now);
  EXPECT_EQ(list.counts.healthy, 2u);
  EXPECT_EQ(list.counts.unhealthy, 1u);
  EXPECT_EQ(present_container_row(models.at(sick), nullptr, now, false).badge, "Unhealthy");

  // Stopped, its checks end with it; started again, its health starts over and is told again.
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + sick + "/stop?t=0")));
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + sick + "/start")));
  auto again = block_on(events->next_line());
  ASSERT_TRUE(again);
  EXPECT_EQ(Json::parse(*again)["id"], sick);
  EXPECT_EQ(Json::parse(*again)["Action"], "health_status: unhealthy");
}

TEST_F(ContainerRuns, StatisticsNameTheirContainerWithTheLeadingSlash) {
  std::string id = create("web1", {{"Cmd", {"sleep", "300"}}});
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  auto once = block_on(pipes::get_json<Json>(docker, "/containers/" + id + "/stats?stream=false"));
  ASSERT_TRUE(once) << long_text(once.error());
  EXPECT_EQ((*once)["name"], "/web1");

  auto stream = block_on(pipes::get_stream(docker, "/containers/web1/stats?stream=true"));
  ASSERT_TRUE(stream) << long_text(stream.error());
  for (int i = 0; i < 2; ++i) {
    auto line = block_on(stream->next_line());
    ASSERT_TRUE(line);
    auto stats = Json::parse(*line);
    EXPECT_EQ(stats["name"], "/web1");
    EXPECT_EQ(stats["id"], id) << stats;
  }
  // A container that does not exist: the engine's refusal comes through as it was.
  auto missing = block_on(pipes::get_json<Json>(docker, "/containers/nothing/stats?stream=false"));
  ASSERT_FALSE(missing);
  ASSERT_NE(find_http(missing.error()), nullptr);
  EXPECT_EQ(find_http(missing.error())->status, 404);
}

}  // namespace
}  // namespace pemrow
