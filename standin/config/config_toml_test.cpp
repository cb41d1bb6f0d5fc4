/*
 * Checks the parser, the editor and the limit rules on literal text and fixed bounds, without
 * touching files or the real computer's sizes.
 */
#include "standin/config/config_toml.h"

#include <gtest/gtest.h>

#include "standin/config/host_limits.h"

namespace pemrow::standin {
namespace {

TEST(ConfigToml, ReadsTheFourKeysAndIgnoresTheRest) {
  // The quoted `cpus` under `[table]` would fail both as a duplicate and as a wrong type if it
  // were taken as top-level, so success shows that tables are skipped.
  auto parsed = parse_config(
      "# comment\ncpus = 4\nmemory_gib = 8  # trailing\nother = \"x # y\"\ndisk_gib = 64\nsync_binds = false\n"
      "[table]\ncpus = \"not top level\"\n");
  ASSERT_TRUE(std::holds_alternative<MachineConfig>(parsed));
  EXPECT_EQ(std::get<MachineConfig>(parsed), (MachineConfig{4, 8, 64, false}));
}

TEST(ConfigToml, RefusesWhatIsNotAValidFile) {
  struct Case {
    const char* text;
    // The setting the problem must name; a line without `=` has no usable key, so none is
    // expected.
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"cpus = 4\nmemory_gib = 8\ndisk_gib = 64\n", "sync_binds"},                           // missing key
      {"cpus = four\nmemory_gib = 8\ndisk_gib = 64\nsync_binds = true\n", "cpus"},            // wrong type
      {"cpus = 4\nmemory_gib = true\ndisk_gib = 64\nsync_binds = true\n", "memory_gib"},      // wrong type
      {"cpus = 4\ncpus = 5\nmemory_gib = 8\ndisk_gib = 64\nsync_binds = true\n", "cpus"},     // twice
      {"cpus 4\n", std::nullopt},                                                             // no '='
  };
  for (const auto& c : cases) {
    auto parsed = parse_config(c.text);
    ASSERT_TRUE(std::holds_alternative<ConfigProblem>(parsed)) << c.text;
    EXPECT_EQ(std::get<ConfigProblem>(parsed).key, c.key) << c.text;
  }
}

TEST(ConfigToml, ChangesKeepTheFileShapeAndPlaceNewKeysBeforeTables) {
  std::string text = "# mine\ncpus = 2\n\n[extra]\nname = 1\n";
  std::string changed = apply_config_changes(text, {{"cpus", std::int64_t{6}}, {"sync_binds", false}});
  // The existing `cpus` line changes in place, while `sync_binds` is added just before `[extra]`,
  // after the blank line; placed at the end it would belong to that table.
  EXPECT_EQ(changed, "# mine\ncpus = 6\n\nsync_binds = false\n[extra]\nname = 1\n");
}

TEST(ConfigToml, RenderedDefaultsReadBackAndHashIsStable) {
  HostLimits limits{{1, 8}, {1, 16}, {8, 100}, std::nullopt};
  MachineConfig config = default_config(limits);
  // Half of 8 processors is 4, half of 16 GiB is 8, and 64 GiB of disk already lies between 8 and
  // 100.
  EXPECT_EQ(config, (MachineConfig{4, 8, 64, true}));
  auto parsed = parse_config(render_config(config));
  ASSERT_TRUE(std::holds_alternative<MachineConfig>(parsed));
  EXPECT_EQ(std::get<MachineConfig>(parsed), config);
  EXPECT_EQ(config_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HostLimits, NamesTheFirstSettingOutsideItsBounds) {
  HostLimits limits{{1, 8}, {1, 16}, {8, 100}, std::nullopt};
  // Values equal to the maximum are allowed.
  EXPECT_FALSE(find_limit_breach({8, 16, 100, true}, limits));
  auto breach = find_limit_breach({2, 32, 100, true}, limits);
  ASSERT_TRUE(breach);
  EXPECT_EQ(breach->key, "memory_gib");
  EXPECT_EQ(breach->message, "memory_gib is 32, but this computer has 16 GiB of memory");
  // Zero processors is below the minimum of 1, while 8 GiB of disk sits exactly on its minimum and
  // passes.
  EXPECT_EQ(find_limit_breach({0, 2, 8, true}, limits)->key, "cpus");
}

}  // namespace
}  // namespace pemrow::standin
