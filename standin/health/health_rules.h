#pragma once
// A container's health as a Docker engine keeps it: the check's settings from the container's
// configuration (Docker's defaults where unset), and the record each check's result moves on
// (status, failing streak, the last five results).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

using HealthClock = std::chrono::system_clock;

struct HealthConfig {
  std::chrono::nanoseconds interval = std::chrono::seconds(30);
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds start_period{0};
  std::int64_t retries = 3;
};

// The check of an inspected container (GET /containers/{id}/json); none when it has none (no
// `Config.Healthcheck`, an empty test, or the test "NONE").
std::optional<HealthConfig> health_config(const nlohmann::json& inspect);

struct HealthResult {
  HealthClock::time_point start;
  HealthClock::time_point end;
  std::int64_t exit_code = 0;  // 0 passed; -1 when the check could not run or ran out of time
  std::string output;
};

struct HealthRecord {
  std::string status = "starting";  // starting, healthy or unhealthy
  std::int64_t failing_streak = 0;
  std::deque<HealthResult> log;     // oldest first
};

// A new run of the container: starting again, with no failures counted; the log stays.
void restart_health(HealthRecord& record);

// Counts one result: a pass makes the container healthy; a failure adds to the streak (except
// while the container has never passed and is within its start period) and makes it unhealthy
// once the streak reaches the retries. True when the status changed.
bool count_health_result(HealthRecord& record, HealthResult result, const HealthConfig& config,
                         HealthClock::time_point started_at);

// The result of a check that ran out of its time, in Docker's words.
HealthResult timed_out_result(HealthClock::time_point start, HealthClock::time_point end,
                              std::chrono::nanoseconds timeout);

// `State.Health` of an inspect: Status, FailingStreak and Log (Start, End, ExitCode, Output).
nlohmann::json health_json(const HealthRecord& record);

// A duration as Go writes it ("30s", "1.5s", "500ms", "1m30s").
std::string go_duration(std::chrono::nanoseconds duration);

// A moment as RFC 3339 in UTC with nanoseconds.
std::string rfc3339_nano(HealthClock::time_point moment);

}  // namespace pemrow::standin
