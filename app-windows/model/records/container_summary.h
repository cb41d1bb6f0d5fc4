#pragma once
// One item of the engine's container list (GET /containers/json?all=1), with the supervisor's
// extension under `Pemrow`. Every member is defaulted: `{}` and `[]` read as an exited container
// with nothing known; only `Health` accepts null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_parts.h"
#include "core/json/json.h"

namespace pemrow {

// Any text naming no other state (the engine's "removing", another letter case) reads as unknown.
enum class ContainerState { created, running, paused, restarting, exited, dead, unknown };
constexpr auto describe(json::Tag<ContainerState>) {
  return json::lenient_enumeration<ContainerState>(ContainerState::unknown, "created", "running", "paused",
                                                   "restarting", "exited", "dead", "unknown");
}

// The hub treats unknown exactly like a container without a health record.
enum class HealthStatus { starting, healthy, unhealthy, unknown };
constexpr auto describe(json::Tag<HealthStatus>) {
  return json::lenient_enumeration<HealthStatus>(HealthStatus::unknown, "starting", "healthy", "unhealthy",
                                                 "unknown");
}

struct Health {
  HealthStatus status = HealthStatus::unknown;
  std::int64_t failing_streak = 0;
};
constexpr auto describe(json::Tag<Health>) {
  using namespace json;
  return record<Health>("Health", required("Status", &Health::status),
                        defaulted("FailingStreak", &Health::failing_streak));
}

struct ContainerSummary {
  std::string id;
  std::vector<std::string> names;  // each normally with a leading "/"
  std::string image;
  std::string image_id;
  std::string command;
  std::int64_t created = 0;  // seconds since the Unix epoch
  ContainerState state = ContainerState::exited;
  std::string status;  // the engine's own status text
  std::optional<Health> health;
  std::vector<Port> ports;
  std::map<std::string, std::string> labels;
  std::vector<Mount> mounts;
  PemrowExt pemrow;
};
constexpr auto describe(json::Tag<ContainerSummary>) {
  using namespace json;
  using C = ContainerSummary;
  return record<C>("ContainerSummary", defaulted("Id", &C::id), defaulted("Names", &C::names),
                   defaulted("Image", &C::image), defaulted("ImageID", &C::image_id),
                   defaulted("Command", &C::command), defaulted("Created", &C::created),
                   defaulted("State", &C::state), defaulted("Status", &C::status),
                   defaulted("Health", &C::health), defaulted("Ports", &C::ports),
                   defaulted("Labels", &C::labels), defaulted("Mounts", &C::mounts),
                   defaulted("Pemrow", &C::pemrow));
}

// The first name less one leading "/", else the first 12 characters (not bytes) of the id.
std::string display_name(const ContainerSummary& summary);

}  // namespace pemrow
