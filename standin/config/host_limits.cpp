/*
 * Measures the computer to set the bounds for the machine settings, then uses those bounds to
 * choose defaults and to check a configuration. A size that cannot be read leaves its maximum
 * empty, which the later steps treat as no upper limit, so one failed reading does not block the
 * others. The JSON forms show such a gap as null.
 */
#include "standin/config/host_limits.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace pemrow::standin {
namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

std::optional<std::int64_t> mem_total_bytes() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name;
    std::int64_t kib = 0;
    // A line whose second word is not a number fails to extract and is passed over; each line has
    // its own stream, so the failure does not carry on. The figure is in KiB, hence the factor
    // 1024.
    if (words >> name >> kib && name == "MemTotal:") return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::int64_t> filesystem_bytes(std::filesystem::path path) {
  std::error_code ec;
  // The data root may not exist yet, so the nearest existing parent stands for its filesystem. The
  // root directory is its own parent, and without the break the loop could spin there.
  while (!path.empty() && !std::filesystem::exists(path, ec)) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  struct statvfs fs{};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  // This is the total size of the filesystem, not its free space.
  return static_cast<std::int64_t>(fs.f_blocks) * static_cast<std::int64_t>(fs.f_frsize);
}

std::int64_t within(std::int64_t value, const Bounds& bounds) {
  value = std::max(value, bounds.min);
  // The minimum wins if the maximum lies below it: 64 with bounds 8 and 5 gives 8.
  if (bounds.max) value = std::min(value, std::max(*bounds.max, bounds.min));
  return value;
}

}  // namespace

HostLimits host_limits(const std::filesystem::path& root) {
  HostLimits limits;
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  limits.cpus = {1, cpus > 0 ? std::optional<std::int64_t>(cpus) : std::nullopt};
  auto memory = mem_total_bytes();
  // Division rounds down, so a computer with under 1 GiB would get 0; it is raised to 1 to keep
  // the maximum from falling below the minimum.
  limits.memory_gib = {1, memory ? std::optional<std::int64_t>(std::max<std::int64_t>(1, *memory / kGiB)) : std::nullopt};
  auto disk = filesystem_bytes(root);
  limits.disk_gib = {8, disk ? std::optional<std::int64_t>(*disk / kGiB) : std::nullopt};
  if (!limits.cpus.max || !limits.memory_gib.max || !limits.disk_gib.max) {
    limits.error = "this computer's processors, memory or disk could not be read";
  }
  return limits;
}

MachineConfig default_config(const HostLimits& limits) {
  MachineConfig config;
  std::int64_t cpus = limits.cpus.max.value_or(2);
  // Half the processors but at least 2, then fitted to the bounds: 8 gives 4, while a single
  // processor gives 2 and is cut back to 1.
  config.cpus = within(std::max<std::int64_t>(2, cpus / 2), limits.cpus);
  // Half the memory, up to 8 GiB: 64 gives 8, and 1 gives 0, which is raised to the minimum of 1.
  config.memory_gib = within(std::min<std::int64_t>(8, limits.memory_gib.max.value_or(2) / 2), limits.memory_gib);
  config.disk_gib = within(64, limits.disk_gib);
  config.sync_binds = true;
  return config;
}

std::optional<LimitBreach> find_limit_breach(const MachineConfig& config, const HostLimits& limits) {
  struct Check {
    const char* key;
    std::int64_t value;
    const Bounds& bounds;
    const char* unit;
  };
  // Checked in this order, and only the first breach is returned.
  const Check checks[] = {{"cpus", config.cpus, limits.cpus, "processors"},
                          {"memory_gib", config.memory_gib, limits.memory_gib, "GiB of memory"},
                          {"disk_gib", config.disk_gib, limits.disk_gib, "GiB of disk"}};
  for (const auto& check : checks) {
    if (check.value < check.bounds.min) {
      return LimitBreach{check.key, fmt::format("{} must be at least {}", check.key, check.bounds.min)};
    }
    if (check.bounds.max && check.value > *check.bounds.max) {
      return LimitBreach{check.key, fmt::format("{} is {}, but this computer has {} {}", check.key, check.value,
                                                *check.bounds.max, check.unit)};
    }
  }
  return std::nullopt;
}

nlohmann::json to_json(const Bounds& bounds) {
  // Both branches are wrapped as JSON because the conditional operator needs one common type.
  return {{"min", bounds.min}, {"max", bounds.max ? nlohmann::json(*bounds.max) : nlohmann::json(nullptr)}};
}

nlohmann::json to_json(const HostLimits& limits) {
  return {{"cpus", to_json(limits.cpus)},
          {"memory_gib", to_json(limits.memory_gib)},
          {"disk_gib", to_json(limits.disk_gib)},
          {"error", limits.error ? nlohmann::json(*limits.error) : nlohmann::json(nullptr)}};
}

nlohmann::json to_json(const MachineConfig& config) {
  return {{"cpus", config.cpus},
          {"memory_gib", config.memory_gib},
          {"disk_gib", config.disk_gib},
          {"sync_binds", config.sync_binds}};
}

}  // namespace pemrow::standin
