/*
 * Checks the start decisions from the raw arguments to the result, with a fake resolver in place
 * of the real data root lookup. The cases fix how options combine and which of them win.
 */
#include "app-windows/app/start_options.h"

#include <gtest/gtest.h>

namespace pemrow::app {
namespace {

// Stands for three outcomes: a default root when no value is given, an error for the word
// "relative", and any other value returned unchanged.
Result<std::filesystem::path> fake_resolve(const std::optional<std::filesystem::path>& value) {
  if (!value) return std::filesystem::path("/home/u/.local/share/Pemrow");
  if (value->string() == "relative") return fail("not an absolute local path");
  return *value;
}

TEST(StartOptions, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> root;
    bool login, background, quit;
  };
  // The rows show that the first `--root` wins, that `--root=/a` is not recognised, that an option
  // right after `--root` serves both as its value and as a flag, and that case and a trailing
  // space matter.
  const Case cases[] = {
      {{"app"}, std::nullopt, false, false, false},
      {{"app", "--root", "/a", "--root", "/b"}, "/a", false, false, false},
      {{"app", "--root"}, std::nullopt, false, false, false},
      {{"app", "--root=/a"}, std::nullopt, false, false, false},
      {{"app", "--root", "--quit"}, "--quit", false, false, true},
      {{"app", "--login-launch", "--background"}, std::nullopt, true, true, false},
      {{"app", "--QUIT", "--quit "}, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    CommandLine line = read_command_line(c.args);
    // The argument count is printed on failure as a hint to the row.
    EXPECT_EQ(line.root, c.root) << c.args.size();
    EXPECT_EQ(line.login_launch, c.login);
    EXPECT_EQ(line.background, c.background);
    EXPECT_EQ(line.quit, c.quit);
  }
}

TEST(StartOptions, RootGivenTurnsTheGuardOffAndBadRootsAreErrors) {
  auto given = decide_start(read_command_line({"app", "--root", "/data"}), fake_resolve);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->root, "/data");
  EXPECT_TRUE(given->root_given);

  // Without a value after it, `--root` falls back to the default root and root_given stays false,
  // which leaves the guard on.
  auto fallback = decide_start(read_command_line({"app", "--root"}), fake_resolve);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->root, "/home/u/.local/share/Pemrow");
  EXPECT_FALSE(fallback->root_given);

  auto bad = decide_start(read_command_line({"app", "--root", "relative"}), fake_resolve);
  ASSERT_FALSE(bad);
  // The message names the option and the text as typed, ahead of the resolver's reason.
  EXPECT_EQ(long_text(bad.error()), "--root relative: not an absolute local path");

  auto no_default = decide_start(read_command_line({"app"}), [](const auto&) -> Result<std::filesystem::path> {
    return fail("no home folder");
  });
  ASSERT_FALSE(no_default);
}

TEST(StartOptions, MainWindowDecision) {
  // start_minimized is true here and still has no effect, because this is not a login launch.
  EXPECT_TRUE(shows_main_window(read_command_line({"app"}), true));
  EXPECT_FALSE(shows_main_window(read_command_line({"app", "--background"}), false));
  EXPECT_FALSE(shows_main_window(read_command_line({"app", "--login-launch", "--background"}), false));
  EXPECT_FALSE(shows_main_window(read_command_line({"app", "--login-launch"}), true));
  EXPECT_TRUE(shows_main_window(read_command_line({"app", "--login-launch"}), false));
}

}  // namespace
}  // namespace pemrow::app
