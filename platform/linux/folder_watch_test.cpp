#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

using Wake = FolderChanges::Wake;

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(FolderChanges, ReportsChangesBelowTheFolderUntilStopped) {
  testing::TestEnv env;
  auto folder = env.dir() / "mcp";
  std::filesystem::create_directories(folder / "seen");
  auto stop = StopEvent::create();
  ASSERT_TRUE(stop);
  auto changes = FolderChanges::open(folder);
  ASSERT_TRUE(changes) << changes.error().text;
  auto& watch = **changes;

  // A write in a folder that existed when the watch began.
  write(folder / "seen" / "a", "1");
  EXPECT_EQ(watch.wait(**stop), Wake::changed);
  ASSERT_TRUE(watch.rearm());

  // A folder made later is watched too, with what it holds by then; several changes before a
  // re-arm count as one.
  std::filesystem::create_directories(folder / "later");
  EXPECT_EQ(watch.wait(**stop), Wake::changed);
  ASSERT_TRUE(watch.rearm());
  write(folder / "later" / "b", "2");
  write(folder / "later" / "b", "22");
  std::filesystem::rename(folder / "later" / "b", folder / "later" / "c");
  EXPECT_EQ(watch.wait(**stop), Wake::changed);
  ASSERT_TRUE(watch.rearm());

  // Nothing has changed since the re-arm: only the stop event ends the wait, and it stays set.
  (*stop)->set();
  EXPECT_EQ(watch.wait(**stop), Wake::stopped);
  write(folder / "d", "3");
  EXPECT_EQ(watch.wait(**stop), Wake::stopped);
}

TEST(FolderChanges, AMissingFolderCannotBeWatched) {
  testing::TestEnv env;
  auto changes = FolderChanges::open(env.dir() / "absent");
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().text, "No such file or directory");
}

}  // namespace
}  // namespace pemrow::platform
