/*
 * Turns raw kernel text and engine statistics documents into plain samples, then compares
 * consecutive samples to produce one JSON statistics line. The parsers and container_sample keep
 * no state; UsageSampler holds the previous time, processor counters and containers, which tick
 * reads and then replaces. Callers must therefore pass samples to one sampler in time order. A
 * figure that cannot be worked out becomes null in the line, so readers can tell it from a true
 * zero.
 */
#include "standin/stats/usage_sampler.h"

#include <sstream>

#include "standin/machine/machine_state.h"

namespace pemrow::standin {
namespace {

// Walks the keys one level at a time and gives 0 when a step is missing or the value is negative,
// fractional or not a number. The contains check must come before the lookup, because operator[]
// on a const document is undefined for an absent key.
std::uint64_t number_at(const nlohmann::json& doc, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &doc;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return 0;
    at = &(*at)[key];
  }
  return at->is_number_unsigned() || (at->is_number_integer() && at->get<std::int64_t>() >= 0) ? at->get<std::uint64_t>() : 0;
}

// Null when no time has passed or the counter went backwards, as it does when counting starts
// afresh; the unsigned subtraction would otherwise wrap to a huge rate. From 1000 to 5000 in 2
// seconds gives 2000 per second.
nlohmann::json rate(std::uint64_t now, std::uint64_t before, double seconds) {
  if (seconds <= 0 || now < before) return nullptr;
  return static_cast<double>(now - before) / seconds;
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    // The whole word must match, so the per-processor lines "cpu0", "cpu1" and so on are passed
    // over and nothing is counted twice.
    if (name != "cpu") continue;
    // user nice system idle iowait irq softirq steal (guest time is inside user already)
    std::uint64_t value[8] = {};
    for (auto& v : value) fields >> v;
    // A failed read leaves the stream failed, so this one check covers all eight fields; a line
    // with fewer gives none.
    if (!fields) return std::nullopt;
    CpuTimes times;
    for (auto v : value) times.total += v;
    // Idle and iowait both count as not working: with 800 and 45 of 1000 ticks, busy is 155.
    times.busy = times.total - value[3] - value[4];
    return times;
  }
  return std::nullopt;
}

std::optional<MemoryInfo> parse_meminfo(std::string_view text) {
  std::istringstream lines{std::string(text)};
  MemoryInfo info;
  bool total = false, available = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // Lines without a number after the name are skipped, and the unit after the number is left
    // unread.
    if (!(fields >> name >> kib)) continue;
    if (name == "MemTotal:") info.total = kib * 1024, total = true;
    if (name == "MemAvailable:") info.available = kib * 1024, available = true;
  }
  // Both are required, since used memory is worked out from the pair.
  if (!total || !available) return std::nullopt;
  return info;
}

ContainerSample container_sample(const nlohmann::json& stats, std::string id, std::string name, bool paused) {
  ContainerSample sample{std::move(id), std::move(name), paused};
  const auto& cpu = stats.value("cpu_stats", nlohmann::json::object());
  // Left empty when the document has no cpu_usage, so that tick reports null and does not measure
  // against a made-up zero.
  if (cpu.is_object() && cpu.contains("cpu_usage")) sample.cpu_ns = number_at(cpu, {"cpu_usage", "total_usage"});
  // Page cache that the kernel can drop is not memory in use, as the Docker client counts it.
  std::uint64_t usage = number_at(stats, {"memory_stats", "usage"});
  std::uint64_t cache = number_at(stats, {"memory_stats", "stats", "inactive_file"});
  // The comparison keeps the unsigned subtraction from wrapping; when the cache figure is not
  // below the usage, the usage stands as it is.
  sample.memory = usage > cache ? usage - cache : usage;
  sample.memory_limit = number_at(stats, {"memory_stats", "limit"});
  sample.pids = number_at(stats, {"pids_stats", "current"});
  if (auto networks = stats.find("networks"); networks != stats.end() && networks->is_object()) {
    for (const auto& [_, net] : networks->items()) {
      sample.net_rx += number_at(net, {"rx_bytes"});
      sample.net_tx += number_at(net, {"tx_bytes"});
    }
  }
  const auto& blkio = stats.value("blkio_stats", nlohmann::json::object());
  if (auto entries = blkio.find("io_service_bytes_recursive"); entries != blkio.end() && entries->is_array()) {
    for (const auto& entry : *entries) {
      std::string op = entry.is_object() ? entry.value("op", "") : "";
      // The operation's case varies between engines ("Read" or "read"). Other entries such as
      // "Total" match neither name and so are not added on top.
      for (auto& c : op) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (op == "read") sample.block_read += number_at(entry, {"value"});
      if (op == "write") sample.block_write += number_at(entry, {"value"});
    }
  }
  return sample;
}

nlohmann::json UsageSampler::tick(std::chrono::system_clock::time_point wall, std::chrono::steady_clock::time_point now,
                                  const HostSample& host, const std::vector<ContainerSample>& containers) {
  double seconds = last_time_ ? std::chrono::duration<double>(now - *last_time_).count() : 0.0;

  nlohmann::json system_cpu = nullptr;
  // The total must have grown, which also rules out a division by zero. If busy fell while total
  // grew, std::min turns the difference into 0.
  if (host.cpu && last_cpu_ && host.cpu->total > last_cpu_->total) {
    // Percent of one processor, summed over all of them, as the readers divide by the count.
    double share = static_cast<double>(host.cpu->busy - std::min(host.cpu->busy, last_cpu_->busy)) /
                   static_cast<double>(host.cpu->total - last_cpu_->total);
    system_cpu = share * 100.0 * host.cpus;
  }
  nlohmann::json memory = {{"Total", 0}, {"Available", 0}, {"Used", 0}};
  if (host.memory) {
    memory = {{"Total", host.memory->total},
              {"Available", host.memory->available},
              {"Used", host.memory->total - std::min(host.memory->total, host.memory->available)}};
  }

  nlohmann::json list = nlohmann::json::array();
  // Holds just this sample's containers, so one that has gone is forgotten and starts with null
  // rates if it returns.
  std::map<std::string, ContainerSample> current;
  for (const auto& sample : containers) {
    nlohmann::json cpu = nullptr, rx = nullptr, tx = nullptr, read = nullptr, write = nullptr;
    if (auto before = last_containers_.find(sample.id); before != last_containers_.end() && seconds > 0) {
      const ContainerSample& prev = before->second;
      if (sample.cpu_ns && prev.cpu_ns && *sample.cpu_ns >= *prev.cpu_ns) {
        // Nanoseconds of work over nanoseconds elapsed: 1e9 used in 2 seconds is 50, and two
        // processors kept fully busy give 200.
        cpu = static_cast<double>(*sample.cpu_ns - *prev.cpu_ns) / (seconds * 1e9) * 100.0;
      }
      rx = rate(sample.net_rx, prev.net_rx, seconds);
      tx = rate(sample.net_tx, prev.net_tx, seconds);
      read = rate(sample.block_read, prev.block_read, seconds);
      write = rate(sample.block_write, prev.block_write, seconds);
    }
    list.push_back({{"Id", sample.id},
                    {"Name", sample.name},
                    {"Paused", sample.paused},
                    {"CPU", cpu},
                    {"Memory", sample.memory},
                    {"MemoryLimit", sample.memory_limit},
                    {"PIDs", sample.pids},
                    {"NetRx", sample.net_rx},
                    {"NetTx", sample.net_tx},
                    {"NetRxRate", rx},
                    {"NetTxRate", tx},
                    {"BlockReadRate", read},
                    {"BlockWriteRate", write}});
    current.emplace(sample.id, sample);
  }

  nlohmann::json line = {{"Time", rfc3339_utc(wall)},
                         {"Elapsed", last_time_ ? nlohmann::json(seconds) : nlohmann::json(nullptr)},
                         {"System", {{"CPUs", host.cpus}, {"CPU", system_cpu}, {"Memory", memory}}},
                         {"Containers", list}};
  last_time_ = now;
  // A sample without processor counters keeps the older ones, so the next share covers the longer
  // span.
  if (host.cpu) last_cpu_ = host.cpu;
  last_containers_ = std::move(current);
  return line;
}

}  // namespace pemrow::standin
