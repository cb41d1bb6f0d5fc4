/*
 * Pins down the path rules on literal paths, on environment variables and on real folders. The
 * first case compares spellings only; the others each build a TestEnv for their folders and
 * variables.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

TEST(PathRules, LocalFormResolvesDotsAndSeparatorsByNameAndRefusesRelativePaths) {
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> local;
  } cases[] = {
      {"/a/b", "/a/b"},
      {"/a//b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"/", "/"},
      {"/a\\b", "/a\\b"},  // a backslash is part of a name here
      {"a/b", std::nullopt},
      {"", std::nullopt},
      {"./a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(to_local_disk_path(c.path), c.local) << c.path;
}

TEST(PathRules, DefaultFolderFollowsLocalAppDataThenXdgDataHomeThenHome) {
  testing::TestEnv env;
  EXPECT_EQ(local_app_data(), env.dir() / "data");
  env.set("LOCALAPPDATA", "/somewhere/local");
  EXPECT_EQ(local_app_data(), std::filesystem::path("/somewhere/local"));
  env.set("LOCALAPPDATA", std::nullopt);
  // A relative XDG_DATA_HOME is passed over rather than resolved, so the answer falls to HOME.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(local_app_data(), env.dir() / "home" / ".local" / "share");
  env.set("HOME", std::nullopt);
  EXPECT_EQ(local_app_data(), std::nullopt);
}

TEST(PathRules, FinalPathResolvesLinksAndRootTextDropsTrailingSeparators) {
  testing::TestEnv env;
  std::filesystem::create_directories(env.dir() / "real" / "x");
  std::filesystem::create_directory_symlink(env.dir() / "real", env.dir() / "link");
  // Both sides are resolved, since the test folder's own path may run through a link.
  EXPECT_EQ(final_path(env.dir() / "link" / "x"), final_path(env.dir() / "real" / "x"));
  EXPECT_EQ(final_path(env.dir() / "missing"), std::nullopt);
  EXPECT_EQ(root_text("/a/b//"), "/a/b");
  // The root's only character is a separator, so its text comes out empty.
  EXPECT_EQ(root_text("/"), "");
}

}  // namespace
}  // namespace pemrow::platform
