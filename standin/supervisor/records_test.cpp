// What the stand-in writes reads into the program's own records.
#include <gtest/gtest.h>

#include <fstream>

#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/settings_resources/records/config_records.h"
#include "core/json/value.h"
#include "standin/cli/config_command.h"
#include "standin/control/control_protocol.h"
#include "standin/stats/usage_sampler.h"

namespace pemrow::standin {
namespace {

TEST(StandinRecords, ControlLinesAndStatusReadAsMachineStates) {
  MachineState failed;
  failed.phase = Phase::failed;
  failed.seq = 3;
  failed.live = true;
  failed.reason = Reason{"engine_exited", "gone"};
  failed.warnings = {{"w", "careful", std::nullopt}};
  MachineState running;
  running.phase = Phase::running;
  running.api_ready = true;
  running.instance = "abc";
  running.ready_at = std::chrono::system_clock::now();
  running.applied = Applied{2, 4, 64, "hash"};
  for (const auto& state : {MachineState{}, failed, running}) {
    auto line = json::parse(state_line(1, state));
    ASSERT_TRUE(line);
    auto read = json::read_value<pemrow::VmState>((*line)["state"]);
    ASSERT_TRUE(read) << short_text(read.error());
    EXPECT_EQ(read->api_ready, state.api_ready);
    EXPECT_EQ(read->seq, state.seq);
    // The status fallback reads the same object from text.
    auto text = json::read_text<pemrow::VmState>(to_json(state).dump() + "\n");
    ASSERT_TRUE(text) << short_text(text.error());
  }
  // The loop compares only the fields the three states share; the phase, the applied settings and
  // the reason are checked here on the states that carry them.
  auto read = json::read_value<pemrow::VmState>((*json::parse(state_line(1, running)))["state"]);
  EXPECT_EQ(read->state, pemrow::Phase::running);
  ASSERT_TRUE(read->applied);
  EXPECT_EQ(read->applied->disk_gib, 64u);
  EXPECT_EQ(json::read_value<pemrow::VmState>((*json::parse(state_line(1, failed)))["state"])->reason->code, "engine_exited");
}

// A container's processor share needs two samples to compare, so the first tick must leave it out
// and the second must have it.
TEST(StandinRecords, StatisticsLinesReadAsTicks) {
  UsageSampler sampler;
  HostSample host{8, CpuTimes{10, 100}, MemoryInfo{1000, 400}};
  ContainerSample sample{"id1", "web", false, 5, 10, 100, 2, 1, 2, 3, 4};
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    // Each round adds 50 busy to 100 total, which is a host half busy.
    host.cpu->busy += 50;
    host.cpu->total += 100;
    // The steady times are made up, 0 and 2 seconds after the start, so the test need not sleep
    // between ticks.
    auto line = sampler.tick(std::chrono::system_clock::now(), start + std::chrono::seconds(2 * i), host, {sample});
    auto tick = json::read_text<pemrow::StatsTick>(line.dump());
    ASSERT_TRUE(tick) << short_text(tick.error());
    EXPECT_EQ(tick->system.cpus, 8u);
    ASSERT_EQ(tick->containers.size(), 1u);
    EXPECT_EQ(tick->containers[0].id, "id1");
    EXPECT_EQ(tick->containers[0].cpu.has_value(), i == 1);
  }
}

// Takes one settings file through a read, an accepted change, a conflicting change and a refused
// one. The steps depend on each other: the hash of the first read is used for both following
// writes.
TEST(StandinRecords, ConfigRepliesReadAsTheSettingsRecords) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  auto root = std::filesystem::temp_directory_path() / ("standin-records-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  std::ofstream(root / "config.toml") << "cpus = 2\nmemory_gib = 4\ndisk_gib = 64\nsync_binds = true\n";
  HostLimits limits{{1, 8}, {1, 16}, {8, 100}, std::nullopt};

  // The last argument is what the machine runs with. It has 4 processors where the file says 2,
  // and the rest agrees, so only "cpus" needs a restart.
  auto get = config_get(root, limits, MachineConfig{4, 4, 64, true});
  auto read = json::read_text<pemrow::ConfigGet>(get.document.dump());
  ASSERT_TRUE(read) << short_text(read.error());
  EXPECT_EQ(read->values.cpus, 2);
  EXPECT_EQ(read->limits.cpus.max, 8);
  EXPECT_EQ(read->restart_required, std::vector<std::string>{"cpus"});

  // The hash still matches the file, and 8 GiB lies within the limit of 16, so the change is
  // written.
  auto set = config_set(root, limits, {"--expect-hash", read->hash, "--json", "--stdin"}, R"({"memory_gib":8})");
  auto ok = json::read_text<pemrow::Ok>(set.document.dump());
  ASSERT_TRUE(ok) << short_text(ok.error());
  EXPECT_EQ(ok->values.memory_gib, 8);

  // The same hash is now stale, because the write before changed the file. The value 2 is itself
  // within the limits, so the hash is the only ground for refusal.
  auto conflict = config_set(root, limits, {"--expect-hash", read->hash, "--json", "--stdin"}, R"({"memory_gib":2})");
  auto error = pemrow::CliError::from_reply(conflict.document.dump());
  EXPECT_EQ(error.code, "conflict");
  EXPECT_NE(error.message.find("changed since it was read"), std::string::npos);
  EXPECT_TRUE(error.hash);

  // No hash is given here, so the limits alone decide: 64 processors exceed the maximum of 8, and
  // the refusal names the key and carries the limits.
  auto refused = config_set(root, limits, {"--json", "cpus=64"}, "");
  auto refusal = pemrow::CliError::from_reply(refused.document.dump());
  EXPECT_EQ(refusal.key, "cpus");
  ASSERT_TRUE(refusal.limits);
  EXPECT_EQ(refusal.limits->cpus.max, 8);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pemrow::standin
