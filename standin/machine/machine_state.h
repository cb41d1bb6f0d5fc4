#pragma once
// The machine's state as the supervisor reports it on the control stream and through
// `pemrow status`: its phase, the step in progress, the run it belongs to and what it was started
// with. Written with snake_case members; an absent optional member is written as null.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

enum class Phase { stopped, starting, running, stopping, failed };

std::string_view phase_text(Phase phase);

struct Reason {
  std::string code;
  std::string message;
  friend bool operator==(const Reason&, const Reason&) = default;
};

struct Warning {
  std::string code;
  std::string message;
  std::optional<std::string> path;
  friend bool operator==(const Warning&, const Warning&) = default;
};

struct Applied {
  std::uint32_t cpus = 0;
  std::uint32_t memory_gib = 0;
  std::uint32_t disk_gib = 0;
  std::string hash;
  friend bool operator==(const Applied&, const Applied&) = default;
};

struct MachineState {
  Phase phase = Phase::stopped;
  std::optional<std::string> step;
  std::optional<std::string> instance;
  std::uint64_t seq = 0;
  bool live = false;
  bool api_ready = false;
  std::optional<std::chrono::system_clock::time_point> ready_at;
  std::optional<Reason> reason;
  std::optional<Reason> engine_failed;
  std::vector<Warning> warnings;
  std::optional<Applied> applied;
  std::string version;
};

// The version text every report carries.
std::string_view standin_version();

nlohmann::json to_json(const MachineState& state);

// RFC 3339 in UTC: seconds, then a fraction of 3, 6 or 9 digits only when there is one, then Z.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace pemrow::standin
