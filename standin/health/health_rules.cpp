/*
 * Reads a container's check settings, moves its health record on with each result, and writes the
 * record out as JSON. Nothing here waits, reads a clock or keeps state between calls: the caller
 * owns the record and passes in the times. A record is restarted for each run of the container,
 * then fed its results in order, since the streak and the log both depend on that order. The
 * helpers at the end write durations and moments in Go's forms.
 */
#include "standin/health/health_rules.h"

#include <fmt/format.h>

#include <date/date.h>

namespace pemrow::standin {
namespace {

constexpr std::size_t kept_results = 5;
constexpr std::size_t max_output = 4096;

// Zero, a negative number and a wrong type all count as unset. The values are nanoseconds, so
// 5000000000 is 5s.
std::chrono::nanoseconds duration_or(const nlohmann::json& check, const char* key, std::chrono::nanoseconds fallback) {
  auto it = check.find(key);
  if (it == check.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0) return fallback;
  return std::chrono::nanoseconds(it->get<std::int64_t>());
}

// Go's decimal of a whole and its fraction: trailing zeros and a bare point dropped.
std::string decimal(std::int64_t value, std::int64_t unit) {
  std::string out = std::to_string(value / unit);
  std::int64_t fraction = value % unit;
  if (fraction == 0) return out;
  // Adding the unit keeps the leading zeros: for 1050 over 1000 the fraction is 50, 1000 + 50
  // gives "1050", and without its first digit "050", so the result is "1.05".
  std::string digits = std::to_string(unit + fraction).substr(1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

}  // namespace

std::optional<HealthConfig> health_config(const nlohmann::json& inspect) {
  if (!inspect.is_object()) return std::nullopt;
  auto config = inspect.find("Config");
  if (config == inspect.end() || !config->is_object()) return std::nullopt;
  auto check = config->find("Healthcheck");
  if (check == config->end() || !check->is_object()) return std::nullopt;
  auto test = check->find("Test");
  // The first element is tested before it is read as a word, so an empty test or a number there
  // means no check.
  if (test == check->end() || !test->is_array() || test->empty() || !(*test)[0].is_string()) return std::nullopt;
  if ((*test)[0] == "NONE") return std::nullopt;
  HealthConfig out;
  // `out` still holds the default from HealthConfig here, which is the fallback passed in.
  out.interval = duration_or(*check, "Interval", out.interval);
  out.timeout = duration_or(*check, "Timeout", out.timeout);
  out.start_period = duration_or(*check, "StartPeriod", out.start_period);
  auto retries = check->find("Retries");
  if (retries != check->end() && retries->is_number_integer() && retries->get<std::int64_t>() > 0) {
    out.retries = retries->get<std::int64_t>();
  }
  return out;
}

void restart_health(HealthRecord& record) {
  record.status = "starting";
  record.failing_streak = 0;
}

bool count_health_result(HealthRecord& record, HealthResult result, const HealthConfig& config,
                         HealthClock::time_point started_at) {
  // Taken before anything changes, for the comparison at the end.
  std::string before = record.status;
  if (result.exit_code == 0) {
    record.failing_streak = 0;
    record.status = "healthy";
  } else {
    // The start of the check decides, so one that begins inside the period and fails after it is
    // still excused. With a period of 10s and three retries, a failure at 5s is not counted, while
    // those at 35s, 65s and 95s make the container unhealthy.
    bool in_start_period = record.status == "starting" && result.start - started_at < config.start_period;
    if (!in_start_period) {
      ++record.failing_streak;
      // The streak goes on growing past the retries, and until it reaches them the old status
      // stands: a healthy container remains healthy through its first failures.
      if (record.failing_streak >= config.retries) record.status = "unhealthy";
    }
  }
  if (result.output.size() > max_output) result.output.resize(max_output);
  record.log.push_back(std::move(result));
  while (record.log.size() > kept_results) record.log.pop_front();
  return record.status != before;
}

HealthResult timed_out_result(HealthClock::time_point start, HealthClock::time_point end,
                              std::chrono::nanoseconds timeout) {
  // With a timeout of 30s the output is "Health check exceeded timeout (30s)".
  return {start, end, -1, fmt::format("Health check exceeded timeout ({})", go_duration(timeout))};
}

nlohmann::json health_json(const HealthRecord& record) {
  nlohmann::json log = nlohmann::json::array();
  for (const auto& result : record.log) {
    log.push_back({{"Start", rfc3339_nano(result.start)},
                   {"End", rfc3339_nano(result.end)},
                   {"ExitCode", result.exit_code},
                   {"Output", result.output}});
  }
  return {{"Status", record.status}, {"FailingStreak", record.failing_streak}, {"Log", std::move(log)}};
}

// Below one second a single unit is used, so 1500000 ns is "1.5ms". From there on, hours and
// minutes are split off: 90s gives 1 minute and a rest of 30s, "1m30s".
std::string go_duration(std::chrono::nanoseconds duration) {
  std::int64_t ns = duration.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  ns = ns < 0 ? -ns : ns;
  if (ns < 1000) return sign + std::to_string(ns) + "ns";
  if (ns < 1000000) return sign + decimal(ns, 1000) + "\u00B5s";
  if (ns < 1000000000) return sign + decimal(ns, 1000000) + "ms";
  std::int64_t hours = ns / 3600000000000;
  std::int64_t minutes = ns / 60000000000 % 60;
  std::string seconds = decimal(ns % 60000000000, 1000000000) + "s";
  // Once there are hours, zero minutes are written too: one hour is "1h0m0s".
  if (hours > 0) return sign + fmt::format("{}h{}m{}", hours, minutes, seconds);
  if (minutes > 0) return sign + fmt::format("{}m{}", minutes, seconds);
  return sign + seconds;
}

std::string rfc3339_nano(HealthClock::time_point moment) {
  auto ns = date::floor<std::chrono::nanoseconds>(moment);
  // Floor rounds down even before 1970, so the time of day is never negative: one second before
  // the epoch is 23:59:59 on 1969-12-31.
  auto day = date::floor<date::days>(ns);
  date::hh_mm_ss<std::chrono::nanoseconds> time(ns - day);
  date::year_month_day ymd(day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  std::int64_t fraction = time.subseconds().count();
  if (fraction != 0) {
    // Padded to nine digits so the zeros after the point survive: 50000000 ns becomes "050000000"
    // and then ".05". The fraction is not zero here, so the trimming stops at a digit.
    std::string digits = fmt::format("{:09}", fraction);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
}

}  // namespace pemrow::standin
