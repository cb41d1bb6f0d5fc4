#pragma once
// Usage statistics: the host's processors and memory from /proc and each container's figures from
// the engine's statistics, turned into one statistics line per sample. Rates and processor use
// need two samples: the first line of a stream has no figure for them (null, not zero).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

struct CpuTimes {
  std::uint64_t busy = 0;   // clock ticks spent working, all processors together
  std::uint64_t total = 0;  // all clock ticks, idle included
};

struct MemoryInfo {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};

// The aggregate "cpu" line of /proc/stat.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo.
std::optional<MemoryInfo> parse_meminfo(std::string_view text);

struct ContainerSample {
  std::string id;
  std::string name;
  bool paused = false;
  std::optional<std::uint64_t> cpu_ns;  // processor time used in total
  std::uint64_t memory = 0;
  std::uint64_t memory_limit = 0;
  std::uint64_t pids = 0;
  std::uint64_t net_rx = 0;
  std::uint64_t net_tx = 0;
  std::uint64_t block_read = 0;
  std::uint64_t block_write = 0;
};

// One container's figures from the engine's statistics document (the Docker Engine API form).
ContainerSample container_sample(const nlohmann::json& stats, std::string id, std::string name, bool paused);

struct HostSample {
  unsigned cpus = 0;
  std::optional<CpuTimes> cpu;
  std::optional<MemoryInfo> memory;
};

class UsageSampler {
 public:
  // The statistics line of this sample, with rates against the previous one.
  nlohmann::json tick(std::chrono::system_clock::time_point wall, std::chrono::steady_clock::time_point now,
                      const HostSample& host, const std::vector<ContainerSample>& containers);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_time_;
  std::optional<CpuTimes> last_cpu_;
  std::map<std::string, ContainerSample> last_containers_;
};

}  // namespace pemrow::standin
