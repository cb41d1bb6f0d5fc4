#pragma once
// What this computer allows the machine: processors, memory and disk, each as bounds. The
// stand-in's machine is the host itself, so the bounds are the host's own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/config/config_toml.h"

namespace pemrow::standin {

struct Bounds {
  std::int64_t min = 0;
  std::optional<std::int64_t> max;
};

struct HostLimits {
  Bounds cpus;
  Bounds memory_gib;
  Bounds disk_gib;
  std::optional<std::string> error;  // why a bound is unknown
};

// Processors online, MemTotal of /proc/meminfo, and the size of the file system holding `root`
// (or its nearest existing ancestor).
HostLimits host_limits(const std::filesystem::path& root);

// The settings `pemrow init` writes: half the processors (at least 2 when there are), half the
// memory up to 8 GiB, and 64 GiB of disk, each within the bounds.
MachineConfig default_config(const HostLimits& limits);

// The first setting (in the order cpus, memory_gib, disk_gib) outside its bounds, with the message
// that names it.
struct LimitBreach {
  std::string key;
  std::string message;
};
std::optional<LimitBreach> find_limit_breach(const MachineConfig& config, const HostLimits& limits);

nlohmann::json to_json(const Bounds& bounds);
nlohmann::json to_json(const HostLimits& limits);
nlohmann::json to_json(const MachineConfig& config);

}  // namespace pemrow::standin
