/*
 * Runs real programs such as printf, sh and sleep through spawn_child to check arguments, streams,
 * environment, exit results, the path search and cleanup. Where a test reads output, it drains the
 * pipe before calling wait, because a child blocked on a full pipe would never exit.
 */
#include "platform/child_process.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

std::string read_all(OwnedHandle& handle) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(handle.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell) {
  testing::TestEnv env;
  // printf repeats its format for each remaining argument, so every | in the output marks where
  // one argument ended.
  auto child = spawn_child({.program = "printf", .args = {"%s|", "a b", "$HOME", "'q'", ";true"}});
  ASSERT_TRUE(child) << child.error().text;
  EXPECT_EQ(read_all(child->stdout_pipe()), "a b|$HOME|'q'|;true|");
  auto exit = child->wait();
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
}

TEST(ChildProcess, StandardInputIsTheNullDeviceUnlessFedAndEnvironmentCanBeSet) {
  testing::TestEnv env;
  // cat returns without output only because standard input is empty; the brackets then show the
  // value of X.
  auto child = spawn_child({.program = "sh", .args = {"-c", "cat; echo \"[$X]\""}, .env = {{"X", "set"}}});
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->stdout_pipe()), "[set]\n");
  EXPECT_EQ(child->wait()->code, 0);
}

TEST(ChildProcess, ReportsExitCodesSignalsAndMissingPrograms) {
  testing::TestEnv env;
  auto failing = spawn_child({.program = "sh", .args = {"-c", "exit 3"}});
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->wait()->code, 3);

  // $$ is the shell's own id, so the direct child itself dies by the signal.
  auto killed = spawn_child({.program = "sh", .args = {"-c", "kill -9 $$"}});
  ASSERT_TRUE(killed);
  auto exit = killed->wait();
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_FALSE(exit->success());

  // This path has a slash and skips the search, so ENOENT comes from the spawn; the bare name
  // below fails in find_program.
  auto missing = spawn_child({.program = env.dir() / "no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(spawn_child({.program = "no-such-program-anywhere"}));
}

TEST(ChildProcess, TheSearchPathSkipsRelativeFolders) {
  testing::TestEnv env;
  testing::write_executable(env.dir() / "tool", "#!/bin/sh\necho here\n");
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(env.dir());
  // The current folder holds the tool, so the empty entry or the dot would find it if either were
  // searched.
  env.set("PATH", ":.:relative:/usr/bin:/bin");
  EXPECT_FALSE(find_program("tool"));
  env.set("PATH", env.dir().string() + ":/usr/bin:/bin");
  EXPECT_EQ(*find_program("tool"), env.dir() / "tool");
  std::filesystem::current_path(cwd);
}

TEST(ChildProcess, DroppingARunningChildKillsAndReapsIt) {
  testing::TestEnv env;
  pid_t pid;
  {
    auto child = spawn_child({.program = "sleep", .args = {"60"}});
    ASSERT_TRUE(child);
    pid = child->id();
    // Signal 0 delivers nothing and only tests whether the id exists.
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Reaped: the id no longer names a process of ours (not even a zombie).
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, OutputCanGoToALogFile) {
  testing::TestEnv env;
  auto child = spawn_child({.program = "sh", .args = {"-c", "echo out; echo err >&2"}, .log_to = env.dir() / "log"});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->wait()->success());
  std::stringstream text;
  text << std::ifstream(env.dir() / "log").rdbuf();
  EXPECT_EQ(text.str(), "out\nerr\n");
}

}  // namespace
}  // namespace pemrow::platform
