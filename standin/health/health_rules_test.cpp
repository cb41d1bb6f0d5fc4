/*
 * These tests pin down how health results change a container's record and how times and durations
 * are printed. One test reads the check's configuration from inspect JSON. Others feed results one
 * by one to the counting function, compare status, streak and change flag after each, then look at
 * the kept log and its JSON form. The order of the results matters, since each is judged against
 * the record the earlier ones left.
 */
#include "standin/health/health_rules.h"

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

using namespace std::chrono_literals;

TEST(HealthRules, ConfigFromInspectWithDockersDefaults) {
  auto config = health_config(nlohmann::json::parse(
      R"({"Config":{"Healthcheck":{"Test":["CMD","true"],"Interval":1000000000,"Retries":2}}})"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->interval, 1s);
  EXPECT_EQ(config->timeout, 30s);
  EXPECT_EQ(config->start_period, 0s);
  EXPECT_EQ(config->retries, 2);
  // An explicit 0 is treated like an absent value, so the interval becomes 30s and the retries 3.
  auto defaults = health_config(nlohmann::json::parse(R"({"Config":{"Healthcheck":{"Test":["CMD-SHELL","x"],"Interval":0,"Retries":0}}})"));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->interval, 30s);
  EXPECT_EQ(defaults->retries, 3);
  // No check at all, a check switched off with NONE, an empty test, a null and a document that is
  // not even an object must all give no configuration rather than an error.
  for (const char* none : {R"({"Config":{}})", R"({"Config":{"Healthcheck":{"Test":["NONE"]}}})",
                           R"({"Config":{"Healthcheck":{"Test":[]}}})", R"({"Config":{"Healthcheck":null}})", "[]"}) {
    EXPECT_FALSE(health_config(nlohmann::json::parse(none))) << none;
  }
}

// Results counted in turn, each `step` after the container started: the status and streak after each.
TEST(HealthRules, ResultsMoveTheRecordAsDocker) {
  struct Step {
    std::chrono::seconds at;
    int exit_code;
    const char* status;
    std::int64_t streak;
    bool changed;
  };
  struct Case {
    const char* name;
    HealthConfig config;
    std::vector<Step> steps;
  } cases[] = {
      {"passes at once", {1s, 30s, 0s, 3}, {{1s, 0, "healthy", 0, true}, {2s, 0, "healthy", 0, false}}},
      {"fails until its retries run out",
       {1s, 30s, 0s, 2},
       {{1s, 1, "starting", 1, false}, {2s, 1, "unhealthy", 2, true}, {3s, 1, "unhealthy", 3, false}}},
      {"a pass clears the streak",
       {1s, 30s, 0s, 3},
       {{1s, 1, "starting", 1, false}, {2s, 0, "healthy", 0, true}, {3s, 1, "healthy", 1, false},
        {4s, -1, "healthy", 2, false}, {5s, 1, "unhealthy", 3, true}, {6s, 0, "healthy", 0, true}}},
      {"failures in the start period do not count while starting",
       {1s, 30s, 10s, 1},
       {{1s, 1, "starting", 0, false}, {9s, 1, "starting", 0, false}, {10s, 1, "unhealthy", 1, true}}},
      {"after a pass the start period no longer shields",
       {1s, 30s, 10s, 1},
       {{1s, 0, "healthy", 0, true}, {2s, 1, "unhealthy", 1, true}}},
  };
  // Only the distance from this moment counts: with a start period of 10s, a failure at 9s leaves
  // the streak at 0, while one at exactly 10s counts.
  auto started = HealthClock::now();
  for (const auto& c : cases) {
    // Each case needs a fresh record, since status and streak carry over from step to step.
    HealthRecord record;
    for (const auto& step : c.steps) {
      bool changed = count_health_result(record, {started + step.at, started + step.at + 100ms, step.exit_code, "out"},
                                         c.config, started);
      EXPECT_EQ(record.status, step.status) << c.name << " at " << step.at.count();
      EXPECT_EQ(record.failing_streak, step.streak) << c.name << " at " << step.at.count();
      EXPECT_EQ(changed, step.changed) << c.name << " at " << step.at.count();
    }
  }
}

TEST(HealthRules, LogKeepsFiveAndARestartStartsOver) {
  HealthRecord record;
  auto t = HealthClock::time_point(std::chrono::seconds(1797588009)) + 631576810ns;
  // The exit code is the loop index, so the first result passes and the next six fail, which gives
  // the streak of 6 expected below.
  for (int i = 0; i < 7; ++i) count_health_result(record, {t + std::chrono::seconds(i), t + std::chrono::seconds(i), i, std::string(5000, 'x')}, {}, t);
  ASSERT_EQ(record.log.size(), 5u);
  // Seven results went in and five stay, so those with exit codes 0 and 1 were dropped from the
  // front.
  EXPECT_EQ(record.log.front().exit_code, 2);
  EXPECT_EQ(record.log.back().output.size(), 4096u);
  auto json = health_json(record);
  EXPECT_EQ(json["Status"], "unhealthy");
  EXPECT_EQ(json["FailingStreak"], 6);
  // The oldest kept entry is the one for index 2, so 10:00:09 becomes 10:00:11; the fraction
  // .631576810 loses its trailing zero.
  EXPECT_EQ(json["Log"][0]["Start"], "2026-12-18T10:00:11.63157681Z");
  EXPECT_EQ(json["Log"][4]["ExitCode"], 6);
  restart_health(record);
  EXPECT_EQ(record.status, "starting");
  EXPECT_EQ(record.failing_streak, 0);
  // A restart resets status and streak but keeps the log of earlier results.
  EXPECT_EQ(record.log.size(), 5u);
}

TEST(HealthRules, TimeoutsInDockersWords) {
  EXPECT_EQ(timed_out_result({}, {}, 30s).output, "Health check exceeded timeout (30s)");
  EXPECT_EQ(timed_out_result({}, {}, 30s).exit_code, -1);
  for (auto [d, text] : {std::pair{std::chrono::nanoseconds(1500ms), "1.5s"}, std::pair{std::chrono::nanoseconds(500ms), "500ms"},
                         std::pair{std::chrono::nanoseconds(90s), "1m30s"}, std::pair{std::chrono::nanoseconds(3600s), "1h0m0s"},
                         std::pair{std::chrono::nanoseconds(60s), "1m0s"}, std::pair{std::chrono::nanoseconds(0), "0s"}}) {
    EXPECT_EQ(go_duration(d), text);
  }
  // A whole second is printed with no fraction and no decimal point.
  EXPECT_EQ(rfc3339_nano(HealthClock::time_point(std::chrono::seconds(1797588009))), "2026-12-18T10:00:09Z");
}

}  // namespace
}  // namespace pemrow::standin
