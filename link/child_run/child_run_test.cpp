/*
 * Runs real programs (sh, cat) through run_child and checks what comes back: both outputs, the
 * exit code, the fed input and the error for a program that is not there. One test instead
 * abandons the run half way and looks for the process afterwards.
 */
#include "link/child_run/child_run.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>
#include <fstream>
#include <thread>

#include "core/runtime/runtime.h"
#include "tests/test_env/test_env.h"

namespace pemrow::runtime {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

TEST(RunChild, ReadsBothStreamsToTheirEndEvenWhenTheyAreLarge) {
  testing::TestEnv env;
  // Far more than a pipe holds, on both streams at once.
  auto ran = block_on(run_child({.program = "sh", .args = {"-c", "yes o | head -c 300000; yes e | head -c 300000 >&2; exit 4"}}));
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->out.size(), 300000u);
  EXPECT_EQ(ran->err.size(), 300000u);
  EXPECT_EQ(ran->exit.code, 4);
}

TEST(RunChild, FeedsStandardInputWhenGiven) {
  testing::TestEnv env;
  // More than a pipe usually holds, so cat stalls on its output unless that is read while the
  // input is still being written.
  auto ran = block_on(run_child({.program = "cat"}, std::string(200000, 'x')));
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, std::string(200000, 'x'));
  auto without = block_on(run_child({.program = "cat"}));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->out, "");
}

TEST(RunChild, ATaskThatGivesUpKillsItsChild) {
  testing::TestEnv env;
  std::filesystem::path pid_file = env.dir() / "pid";
  // The caller gives up once the child has said who it is.
  auto written = [](std::filesystem::path file) -> Task<void> {
    while (!std::filesystem::exists(file.string() + ".done")) co_await sleep_for(std::chrono::milliseconds(10));
  };
  auto race = [&](std::filesystem::path pid_file) -> Task<bool> {
    // The .done file appears only after the pid is written, so the pid is not read half-written;
    // exec keeps the process id, so $$ names the sleep itself.
    std::string script = "echo $$ > " + pid_file.string() + "; touch " + pid_file.string() + ".done; exec sleep 60";
    platform::ChildSpec spec;
    spec.program = "sh";
    spec.args = std::vector<std::string>{"-c", script};
    auto winner = co_await (run_child(spec) || written(pid_file));
    // Index 1 means that the wait for the file ended first, so || cancelled the run.
    co_return winner.index() == 1;
  };
  EXPECT_TRUE(block_on(race(pid_file)));
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only probes. A zombie would still answer 0, so by now the child must have been reaped
  // as well as killed.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(RunChild, AMissingProgramIsAnError) {
  testing::TestEnv env;
  auto ran = block_on(run_child({.program = env.dir() / "missing"}));
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, ENOENT);
}

}  // namespace
}  // namespace pemrow::runtime
