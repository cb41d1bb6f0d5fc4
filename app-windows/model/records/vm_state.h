#pragma once
// The supervisor's report of the machine that runs the engine: a line of the control stream (read
// from a parsed value), the status fallback of the command-line program (read from text), and the
// hub's `vm` view part (built as a value, so its members come out in byte order). Every member is
// defaulted; the default record, phase stopped, is the hub's first state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

// Any other text, "unknown" itself and other letter cases included, reads as unknown.
enum class Phase { stopped, starting, running, stopping, failed, unknown };
constexpr auto describe(json::Tag<Phase>) {
  return json::lenient_enumeration<Phase>(Phase::unknown, "stopped", "starting", "running", "stopping", "failed",
                                          "unknown");
}

struct Reason {
  std::string code;  // snake_case, compared with fixed codes such as "not_initialized"
  std::string message;
};
constexpr auto describe(json::Tag<Reason>) {
  using namespace json;
  return record<Reason>("Reason", defaulted("code", &Reason::code), defaulted("message", &Reason::message));
}

struct Warning {
  std::string code;
  std::string message;
  std::optional<std::string> path;
};
constexpr auto describe(json::Tag<Warning>) {
  using namespace json;
  return record<Warning>("Warning", defaulted("code", &Warning::code), defaulted("message", &Warning::message),
                         defaulted("path", &Warning::path));
}

struct Applied {
  std::uint32_t cpus = 0;
  std::uint32_t memory_gib = 0;
  std::uint32_t disk_gib = 0;
  std::string hash;
};
constexpr auto describe(json::Tag<Applied>) {
  using namespace json;
  return record<Applied>("Applied", defaulted("cpus", &Applied::cpus), defaulted("memory_gib", &Applied::memory_gib),
                         defaulted("disk_gib", &Applied::disk_gib), defaulted("hash", &Applied::hash));
}

struct VmState {
  Phase state = Phase::stopped;
  std::optional<std::string> step;
  std::optional<std::string> instance;
  std::uint64_t seq = 0;
  bool live = false;
  bool api_ready = false;
  std::optional<json::DateTime> ready_at;
  std::optional<Reason> reason;
  std::optional<Reason> engine_failed;
  std::vector<Warning> warnings;
  std::optional<Applied> applied;
  std::string version;
};
constexpr auto describe(json::Tag<VmState>) {
  using namespace json;
  using V = VmState;
  return record<V>("VmState", defaulted("state", &V::state), defaulted("step", &V::step),
                   defaulted("instance", &V::instance), defaulted("seq", &V::seq), defaulted("live", &V::live),
                   defaulted("api_ready", &V::api_ready), defaulted("ready_at", &V::ready_at),
                   defaulted("reason", &V::reason), defaulted("engine_failed", &V::engine_failed),
                   defaulted("warnings", &V::warnings), defaulted("applied", &V::applied),
                   defaulted("version", &V::version));
}

}  // namespace pemrow
