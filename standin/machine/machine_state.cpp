/*
 * Turns a machine state into the JSON object that is reported, with its phase as a word and its
 * ready time as RFC 3339 text. The keys are there in every report: a value that is absent becomes
 * null, and no warnings become an empty array. Nothing here keeps state, so the result depends
 * only on the argument.
 */
#include "standin/machine/machine_state.h"

#include <ctime>

#include <fmt/format.h>

namespace pemrow::standin {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The nested braces become an object because each inner pair starts with a string; nlohmann's
// initializer lists would otherwise make an array.
nlohmann::json to_json(const std::optional<Reason>& reason) {
  if (!reason) return nullptr;
  return {{"code", reason->code}, {"message", reason->message}};
}

}  // namespace

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::stopped: return "stopped";
    case Phase::starting: return "starting";
    case Phase::running: return "running";
    case Phase::stopping: return "stopping";
    case Phase::failed: return "failed";
  }
  // Reached only by a value outside the enumerators, since the switch names each of them.
  return "stopped";
}

std::string_view standin_version() { return "0.1.0-standin"; }

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto since = time.time_since_epoch();
  // `floor` rounds towards the past, so the remainder is never negative even before 1970: -0.25 s
  // gives second -1 and 750000000 ns.
  auto secs = floor<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  std::time_t t = secs.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Picks the shortest of the three widths that loses nothing: 500000000 ns gives `.500`, 250000
  // ns gives `.000250` and 1500 ns gives `.000001500`. Zero matches no branch and adds no
  // fraction.
  if (nanos % 1000000 == 0 && nanos != 0) {
    text += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0 && nanos != 0) {
    text += fmt::format(".{:06}", nanos / 1000);
  } else if (nanos != 0) {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "Z";
}

nlohmann::json to_json(const MachineState& state) {
  nlohmann::json warnings = nlohmann::json::array();
  for (const auto& w : state.warnings) {
    warnings.push_back({{"code", w.code}, {"message", w.message}, {"path", optional_text(w.path)}});
  }
  // Stays null until a configuration has been applied, so a reader can tell that apart from an
  // applied one with zero values.
  nlohmann::json applied = nullptr;
  if (state.applied) {
    applied = {{"cpus", state.applied->cpus},
               {"memory_gib", state.applied->memory_gib},
               {"disk_gib", state.applied->disk_gib},
               {"hash", state.applied->hash}};
  }
  return {{"state", phase_text(state.phase)},
          {"step", optional_text(state.step)},
          {"instance", optional_text(state.instance)},
          {"seq", state.seq},
          {"live", state.live},
          {"api_ready", state.api_ready},
          {"ready_at", state.ready_at ? nlohmann::json(rfc3339_utc(*state.ready_at)) : nlohmann::json(nullptr)},
          {"reason", to_json(state.reason)},
          {"engine_failed", to_json(state.engine_failed)},
          {"warnings", warnings},
          {"applied", applied},
          {"version", state.version}};
}

}  // namespace pemrow::standin
