/*
 * Checks the parsers against short texts, the container figures against an engine document, and
 * the sampler over two ticks. The sampler test feeds hand-made times and counters, so every
 * expected rate can be worked out exactly and no real clock is read.
 */
#include "standin/stats/usage_sampler.h"

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

using namespace std::chrono;

TEST(UsageSampler, ProcFilesGiveBusyTimeAndAvailableMemory) {
  // The two trailing fields lie beyond the eight that are read, and the cpu0 line must not change
  // the sums.
  auto cpu = parse_proc_stat("cpu  100 5 50 800 45 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8\n");
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu->total, 1000u);
  EXPECT_EQ(cpu->busy, 155u);
  EXPECT_FALSE(parse_proc_stat("intr 1 2 3\n"));
  auto memory = parse_meminfo("MemTotal:       1000 kB\nMemFree: 10 kB\nMemAvailable:    250 kB\n");
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->total, 1024000u);
  EXPECT_EQ(memory->available, 256000u);
  // One of the two required lines is missing, so no result is given at all.
  EXPECT_FALSE(parse_meminfo("MemTotal: 1 kB\n"));
}

TEST(UsageSampler, EngineStatisticsDocumentGivesTheContainerFigures) {
  auto stats = nlohmann::json::parse(R"({
    "cpu_stats": {"cpu_usage": {"total_usage": 41042855}},
    "memory_stats": {"usage": 1310720, "limit": 25274486784, "stats": {"inactive_file": 10720}},
    "pids_stats": {"current": 2},
    "networks": {"eth0": {"rx_bytes": 472, "tx_bytes": 1056}, "eth1": {"rx_bytes": 8, "tx_bytes": 4}},
    "blkio_stats": {"io_service_bytes_recursive": [{"op": "Read", "value": 4096}, {"op": "write", "value": 512},
                                                   {"op": "Total", "value": 4608}]}})");
  // Covers the sums over two interfaces (472 + 8 received), both spellings of the operation, and
  // the cache taken off the usage (1310720 - 10720).
  auto sample = container_sample(stats, "abc", "web", false);
  EXPECT_EQ(sample.cpu_ns, 41042855u);
  EXPECT_EQ(sample.memory, 1300000u);
  EXPECT_EQ(sample.memory_limit, 25274486784u);
  EXPECT_EQ(sample.pids, 2u);
  EXPECT_EQ(sample.net_rx, 480u);
  EXPECT_EQ(sample.net_tx, 1060u);
  EXPECT_EQ(sample.block_read, 4096u);
  EXPECT_EQ(sample.block_write, 512u);
  // A document without the members gives zeros and no processor figure, never a failure.
  auto empty = container_sample(nlohmann::json::object(), "x", "y", true);
  EXPECT_FALSE(empty.cpu_ns);
  EXPECT_EQ(empty.memory, 0u);
}

TEST(UsageSampler, FirstLineHasNoRatesAndTheSecondHasThem) {
  UsageSampler sampler;
  auto start = steady_clock::time_point{} + hours(1);
  HostSample host{4, CpuTimes{100, 1000}, MemoryInfo{8000, 2000}};
  // Positional: the figures are cpu_ns, memory, memory_limit, pids, net_rx, net_tx, block_read and
  // block_write, so a field added in the middle of the struct shifts them.
  ContainerSample a{"a", "one", false, 1'000'000'000, 10, 100, 1, 1000, 0, 0, 0};
  auto first = sampler.tick(system_clock::time_point{}, start, host, {a});
  EXPECT_TRUE(first["Elapsed"].is_null());
  EXPECT_TRUE(first["System"]["CPU"].is_null());
  // Memory needs no earlier sample, so it is there on the first line: 8000 - 2000.
  EXPECT_EQ(first["System"]["Memory"]["Used"], 6000);
  EXPECT_TRUE(first["Containers"][0]["CPU"].is_null());
  EXPECT_TRUE(first["Containers"][0]["NetRxRate"].is_null());

  // 200 more busy ticks out of 1000 more in total.
  host.cpu = CpuTimes{300, 2000};
  a.cpu_ns = 2'000'000'000;
  a.net_rx = 5000;
  ContainerSample b{"b", "two", true, 7, 0, 0, 0, 0, 0, 0, 0};
  auto second = sampler.tick(system_clock::time_point{} + seconds(2), start + seconds(2), host, {a, b});
  EXPECT_DOUBLE_EQ(second["Elapsed"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(second["System"]["CPU"].get<double>(), 80.0);  // 20 % of 4 processors
  // One second of processor time within two seconds elapsed.
  EXPECT_DOUBLE_EQ(second["Containers"][0]["CPU"].get<double>(), 50.0);
  // (5000 - 1000) bytes over 2 seconds.
  EXPECT_DOUBLE_EQ(second["Containers"][0]["NetRxRate"].get<double>(), 2000.0);
  EXPECT_TRUE(second["Containers"][1]["CPU"].is_null());  // new container: no earlier sample
  EXPECT_EQ(second["Time"], "1970-01-01T00:00:02Z");
}

}  // namespace
}  // namespace pemrow::standin
