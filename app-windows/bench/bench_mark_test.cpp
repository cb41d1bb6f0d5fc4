/*
 * Checks the bench log in two ways: the exact text of one line, and what a whole process leaves in
 * the file. The second test seeds a log, has a forked child race eight threads through the same
 * three milestones, then reads the file back in the parent once the child has ended.
 */
#include "app-windows/bench/bench_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace pemrow::bench {
namespace {

TEST(BenchMark, LineIsCompactJsonWithEpochFirst) {
  EXPECT_EQ(bench_line(Milestone::setup, 1700000000123), "{\"epoch_ms\":1700000000123,\"mark\":\"setup\"}\n");
  EXPECT_EQ(bench_line(Milestone::first_list, 5), "{\"epoch_ms\":5,\"mark\":\"first_list\"}\n");
}

// The log is read once per process, so each case runs in a child process of its own.
std::string run_marks(const std::filesystem::path& log, const std::string& before) {
  if (!before.empty()) std::ofstream(log) << before;
  pid_t child = fork();
  if (child == 0) {
    // Set in the child before its first mark, so the parent's environment stays as it was.
    setenv("PEMROW_BENCH_LOG", log.c_str(), 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([] {
        bench_mark(Milestone::setup);
        bench_mark(Milestone::tray);
        bench_mark(Milestone::first_list);
      });
    }
    for (auto& thread : threads) thread.join();
    // Leaves without running the exit handlers and test teardown the child inherited from the
    // parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  return text.str();
}

TEST(BenchMark, EachMilestoneOnceAppendedToWhatTheFileHeld) {
  auto dir = std::filesystem::temp_directory_path() / ("bench-mark-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string text = run_marks(dir / "log", "earlier\n");
  std::istringstream lines(text);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Eight threads make 24 calls, yet only three lines may join the seeded one: 1 + 3 = 4.
  ASSERT_EQ(got.size(), 4u) << text;
  EXPECT_EQ(got[0], "earlier");
  EXPECT_NE(got[1].find("\"mark\":\"setup\"}"), std::string::npos);
  EXPECT_NE(got[2].find("\"mark\":\"tray\"}"), std::string::npos);
  EXPECT_NE(got[3].find("\"mark\":\"first_list\"}"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pemrow::bench
