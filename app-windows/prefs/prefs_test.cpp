/*
 * Drives set_settings against a temporary data root and a fake environment. The environment's
 * callbacks append to one shared list, so a test can compare both which effects happened and in
 * what order. One test changes preferences and reads them back from memory and from disk; the
 * other makes the save fail and checks what is undone.
 */
#include "app-windows/prefs/prefs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pemrow::prefs {
namespace {

// Comparing the JSON text covers each field listed in describe, without a separate equality
// operator to keep in step.
bool same(const Settings& a, const Settings& b) { return json::write_compact(a) == json::write_compact(b); }

struct PrefsTest : ::testing::Test {
  // The process id and test name keep tests that run in parallel out of each other's directory.
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("prefs-" + std::to_string(getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> calls;
  PrefsEnvironment environment{
      .login_exec = []() -> Result<std::string> { return std::string("\"/opt/p\" --login-launch"); },
      .apply_start_with_login =
          [this](const std::optional<std::string>& exec) -> Status {
        calls.push_back(exec ? "on" : "off");
        return {};
      },
      .switch_language = [this](const std::optional<std::string>& language) {
        calls.push_back("language " + language.value_or("none"));
      },
  };
  void TearDown() override {
    std::filesystem::remove_all(root);
  }
  std::string file() {
    std::stringstream text;
    text << std::ifstream(root / "settings.json").rdbuf();
    return text.str();
  }
  void write(const std::string& text) {
    std::filesystem::create_directories(root);
    std::ofstream(root / "settings.json") << text;
  }
};

TEST_F(PrefsTest, SetSettingsTouchesTheLoginEntryAndLanguageOnlyOnChange) {
  Prefs prefs;
  prefs.root = root;
  Settings next;
  next.tray_hint_shown = true;
  ASSERT_TRUE(set_settings(prefs, next, environment));
  // Only tray_hint_shown differs from the stored record here, so neither recording callback may
  // run.
  EXPECT_TRUE(calls.empty());
  next.start_with_windows = true;
  next.language = "fr";
  ASSERT_TRUE(set_settings(prefs, next, environment));
  EXPECT_EQ(calls, (std::vector<std::string>{"on", "language fr"}));
  EXPECT_TRUE(same(get_settings(prefs), next));
  EXPECT_TRUE(same(load_settings(root), next));
}

TEST_F(PrefsTest, AFailedSaveKeepsTheRecordAndPutsTheLoginEntryBack) {
  Prefs prefs;
  prefs.root = root / "settings-is-a-file";
  std::filesystem::create_directories(root);
  // A regular file stands where the root directory is expected, so nothing can be created below it
  // and the save fails.
  std::ofstream(root / "settings-is-a-file") << "x";
  Settings next;
  next.start_with_windows = true;
  next.language = "de";
  ASSERT_FALSE(set_settings(prefs, next, environment));
  // The last "off" is the undo: the stored record had the entry off, so the "on" of this call is
  // reversed.
  EXPECT_EQ(calls, (std::vector<std::string>{"on", "language de", "off"}));
  EXPECT_TRUE(same(get_settings(prefs), Settings{}));
}

}  // namespace
}  // namespace pemrow::prefs
