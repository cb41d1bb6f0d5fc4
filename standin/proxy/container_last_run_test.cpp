#include "standin/proxy/container_last_run.h"

#include <gtest/gtest.h>

#include "standin/proxy/engine_normalise.h"

namespace pemrow::standin {
namespace {

constexpr std::int64_t never = -62135596800;  // Podman's zero time in seconds

// Podman 4.3's own list: a running container with a health check, one that exited with 137,
// one only created, and one that another request removed meanwhile from the compatible list.
nlohmann::json engine_list() {
  return nlohmann::json::parse(R"([
    {"Id":"run","State":"running","StartedAt":1797478127,"ExitedAt":-62135596800,"ExitCode":0,"Status":"healthy"},
    {"Id":"oom","State":"exited","StartedAt":1797478100,"ExitedAt":1797478128,"ExitCode":137,"Status":""},
    {"Id":"new","State":"created","StartedAt":-62135596800,"ExitedAt":-62135596800,"ExitCode":0,"Status":""},
    {"Id":"gone","State":"exited","StartedAt":1,"ExitedAt":2,"ExitCode":0,"Status":""}])");
}

nlohmann::json docker_list() {
  return nlohmann::json::parse(R"([{"Id":"run","Names":["/web1"]},{"Id":"oom"},{"Id":"new"},{"Id":"unlisted"}])");
}

TEST(ContainerLastRun, InspectedOncePerRunAndForgottenWithTheContainer) {
  KnownRuns known;
  auto list = engine_list();
  auto wanted = runs_to_inspect(list, known);
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(wanted, (std::vector<std::string>{"gone", "oom", "run"}));  // never started: nothing to ask

  for (const auto& id : wanted) remember_run(known, list, id, RunDetails{});
  EXPECT_TRUE(runs_to_inspect(list, known).empty());

  // A restart changes the start time: that run is asked about again.
  list[0]["StartedAt"] = 1797478200;
  EXPECT_EQ(runs_to_inspect(list, known), std::vector<std::string>{"run"});

  // Started again within the second its last run began and ended: the list's seconds stay the
  // same, only its state tells the new run apart.
  list[1]["State"] = "running";
  EXPECT_EQ(runs_to_inspect(list, known), (std::vector<std::string>{"oom", "run"}));

  list.erase(3);
  forget_removed(known, list);
  EXPECT_FALSE(known.contains("gone"));
  EXPECT_TRUE(known.contains("oom"));
}

TEST(ContainerLastRun, ExtensionAndHealthFromTheEngineListAndInspects) {
  auto list = engine_list();
  KnownRuns known;
  auto inspect = nlohmann::json::parse(R"({"RestartCount":2,"State":{"OOMKilled":true,
    "StartedAt":"2026-12-17T03:28:20.5Z","FinishedAt":"2026-12-17T03:28:48.123456789Z"}})");
  remember_run(known, list, "oom", *run_details_from_inspect(inspect));

  auto containers = docker_list();
  add_last_runs(containers, list, known);

  // Not inspected yet: the list's seconds, no restarts known.
  EXPECT_EQ(containers[0]["Pemrow"], nlohmann::json::parse(R"({"StartedAt":"2026-12-17T03:28:47Z","FinishedAt":null,
    "ExitCode":0,"RestartCount":0,"OOMKilled":false})"));
  EXPECT_EQ(containers[0]["Health"], nlohmann::json::parse(R"({"Status":"healthy","FailingStreak":0})"));
  // Inspected: its exact times, restarts and the OOM kill.
  EXPECT_EQ(containers[1]["Pemrow"], nlohmann::json::parse(R"({"StartedAt":"2026-12-17T03:28:20.5Z",
    "FinishedAt":"2026-12-17T03:28:48.123456789Z","ExitCode":137,"RestartCount":2,"OOMKilled":true})"));
  EXPECT_FALSE(containers[1].contains("Health"));
  // Never ran: no times.
  EXPECT_TRUE(containers[2]["Pemrow"]["StartedAt"].is_null());
  EXPECT_TRUE(containers[2]["Pemrow"]["FinishedAt"].is_null());
  // Missing from the engine's list: left as it came.
  EXPECT_EQ(containers[3], nlohmann::json::parse(R"({"Id":"unlisted"})"));

  // What an inspect told of an earlier run is not applied to a later one.
  list[1]["ExitedAt"] = 1797478300;
  list[1]["ExitCode"] = 1;
  auto later = docker_list();
  add_last_runs(later, list, known);
  EXPECT_EQ(later[1]["Pemrow"]["OOMKilled"], false);
  EXPECT_EQ(later[1]["Pemrow"]["ExitCode"], 1);
  EXPECT_EQ(later[1]["Pemrow"]["FinishedAt"], "2026-12-17T03:31:40Z");
}

TEST(ContainerLastRun, ADockerListKeepsItsOwnMembersAndNewerEnginesGiveRestarts) {
  auto list = engine_list();
  list[0]["Restarts"] = 4;
  auto containers = nlohmann::json::parse(R"([{"Id":"run","Health":{"Status":"starting","FailingStreak":3}},
    {"Id":"oom","Pemrow":{"ExitCode":9}}])");
  add_last_runs(containers, list, {});
  EXPECT_EQ(containers[0]["Pemrow"]["RestartCount"], 4);
  EXPECT_EQ(containers[0]["Health"]["FailingStreak"], 3);
  EXPECT_EQ(containers[1]["Pemrow"], nlohmann::json::parse(R"({"ExitCode":9})"));
}

TEST(ContainerLastRun, InspectTimesAndZeroTimes) {
  EXPECT_EQ(rfc3339_from_seconds(0), std::nullopt);
  EXPECT_EQ(rfc3339_from_seconds(never), std::nullopt);
  EXPECT_EQ(rfc3339_from_seconds(86400 + 3661), "1970-01-02T01:01:01Z");
  auto details = run_details_from_inspect(nlohmann::json::parse(
      R"({"State":{"StartedAt":"0001-01-01T00:00:00Z","FinishedAt":"0001-01-01T00:00:00Z","OOMKilled":null}})"));
  ASSERT_TRUE(details);
  EXPECT_EQ(details->started_at, std::nullopt);
  EXPECT_EQ(details->finished_at, std::nullopt);
  EXPECT_FALSE(details->oom_killed);
  EXPECT_EQ(run_details_from_inspect(nlohmann::json::parse(R"({"message":"no such container"})")), std::nullopt);
}

TEST(ContainerLastRun, StatsNameTakesTheLeadingSlash) {
  for (auto [given, expected] : std::vector<std::pair<const char*, const char*>>{
           {R"({"name":"web1","Id":"x"})", R"({"name":"/web1","id":"x"})"},
           {R"({"name":"web1","id":"x"})", R"({"name":"/web1","id":"x"})"},
           {R"({"name":"/web1"})", R"({"name":"/web1"})"},
           {R"({"message":"no such container"})", R"({"message":"no such container"})"},
           {R"([1])", R"([1])"}}) {
    auto stats = nlohmann::json::parse(given);
    name_stats_container(stats);
    EXPECT_EQ(stats, nlohmann::json::parse(expected)) << given;
  }
  EXPECT_EQ(normalisation_for("GET", "/containers/web%31/stats").kind, Normalisation::container_stats);
  EXPECT_EQ(normalisation_for("GET", "/containers/web%31/stats").id, "web1");
}

}  // namespace
}  // namespace pemrow::standin
