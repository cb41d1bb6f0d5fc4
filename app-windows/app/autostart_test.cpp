/*
 * Checks the two levels of escaping in the Exec value and the life of the entry file on disk:
 * removal, writing, removal again. The file test works in a folder of its own, named after the
 * process id.
 */
#include "app-windows/app/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pemrow::app {
namespace {

TEST(Autostart, ExecKeepsAnyPathInsideItsQuotes) {
  EXPECT_EQ(autostart_exec("/opt/pemrow/pemrow-app"), "\"/opt/pemrow/pemrow-app\" --login-launch");
  EXPECT_EQ(autostart_exec("/home/a b/pemrow-app"), "\"/home/a b/pemrow-app\" --login-launch");
  // " $ ` \ are escaped for the Exec rules, then every backslash once more for the file's string rules.
  EXPECT_EQ(autostart_exec("/x/\"$`\\%/app"), "\"/x/\\\\\"\\\\$\\\\`\\\\\\\\%%/app\" --login-launch");
}

TEST(Autostart, EntryIsWrittenAndRemovedAndAMissingOneCountsAsRemoved) {
  auto dir = std::filesystem::temp_directory_path() / ("autostart-" + std::to_string(getpid()));
  // autostart_folder reads this variable at each call and takes it only when it is absolute.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // Nothing has created the folder yet, so this covers the ENOENT case.
  ASSERT_TRUE(apply_start_with_login("pemrow", std::nullopt));
  ASSERT_TRUE(apply_start_with_login("pemrow", "\"/opt/p\" --login-launch"));
  std::stringstream text;
  text << std::ifstream(dir / "autostart" / "pemrow.desktop").rdbuf();
  // The line breaks on both sides pin the whole Exec line, not just a part of it.
  EXPECT_NE(text.str().find("\nExec=\"/opt/p\" --login-launch\n"), std::string::npos) << text.str();
  EXPECT_FALSE(std::filesystem::exists(dir / "autostart" / "pemrow.desktop.tmp"));
  ASSERT_TRUE(apply_start_with_login("pemrow", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir / "autostart" / "pemrow.desktop"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pemrow::app
