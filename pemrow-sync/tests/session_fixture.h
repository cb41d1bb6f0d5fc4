#pragma once
// A served tree in a temporary folder, with a folder beside it that the agent must never touch, and
// the agent playing against this test as its supervisor.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/sync/ignore/ignore.h"
#include "pemrow-sync/agent_child/agent_process.h"

namespace pemrow::sync {

using namespace std::chrono_literals;

// The one bound of every wait in these tests. It only ends a hung agent with a message before the
// test's own time limit ends it without one: a loaded machine can take many seconds where a quiet
// one takes milliseconds, so no wait counts on the agent being quick.
inline constexpr std::chrono::milliseconds HUNG = 4min;

inline std::string describe(const Frame& frame) {
  std::ostringstream out;
  out << "kind " << int(frame_kind(frame));
  std::visit([&](const auto& f) {
    if constexpr (requires { f.path; }) out << " path " << f.path;
    if constexpr (requires { f.from; }) out << " " << f.from << " -> " << f.to;
    if constexpr (requires { f.error; }) out << " error [" << f.error << "]";
    if constexpr (requires { f.text; }) out << " text [" << f.text << "]";
  }, frame);
  return out.str();
}

class SyncSession : public ::testing::Test {
 protected:
  std::string base, root, outside;
  AgentProcess agent;
  std::uint64_t next_round_trip = 1'000'000;  // ids no test uses for its own requests
  // The agent started by `start` keeps the test's clock, which moves only by `advance_clock`: a
  // test held up by a loaded machine never sees a timer fall due early. Set to keep the program's
  // own clock instead.
  bool steady_clock = false;
  UniqueFd clock_steps;  // the pipe the agent takes its clock's steps from

  void SetUp() override {
    char templ[] = "/tmp/pemrow-sync-test-XXXXXX";
    base = mkdtemp(templ);
    root = base + "/tree";
    outside = base + "/outside";
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(outside);
    write(outside + "/secret", "keep me");
    // Open for reading too, so that opening it waits for no one and steps stay in the pipe while
    // no agent runs.
    ASSERT_EQ(mkfifo(clock_path().c_str(), 0600), 0);
    clock_steps.reset(open(clock_path().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(clock_steps);
  }

  void TearDown() override {
    agent = AgentProcess{};
    std::filesystem::remove_all(base);
  }

  std::string clock_path() const { return base + "/clock"; }

  void start(std::vector<std::string> env = {}, std::string rules = std::string(DEFAULT_IGNORE)) {
    if (!steady_clock) env.push_back("PEMROW_SYNC_TEST_CLOCK=" + clock_path());
    auto spawned = spawn_agent(PEMROW_SYNC_BINARY, {"serve", root}, env);
    ASSERT_TRUE(spawned) << spawned.error().text;
    agent = std::move(*spawned);
    ASSERT_TRUE(send(agent, Hello{1, getuid(), getgid(), rules}));
    auto reply = next_frame(agent, HUNG);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Frame(Hello{1, 0, 0, ""}));
  }

  // Sends a request and collects what comes back up to its Done (other frames go to `before`).
  Done request(const Frame& frame, std::vector<Frame>* before = nullptr) {
    std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
      if constexpr (requires { f.id; }) return f.id;
      return 0;
    }, frame);
    EXPECT_TRUE(send(agent, frame));
    while (auto reply = next_frame(agent, HUNG)) {
      if (auto* done = std::get_if<Done>(&*reply); done && done->id == id) return *done;
      if (before) before->push_back(*reply);
    }
    ADD_FAILURE() << "no Done for " << describe(frame);
    return Done{0, 0, 0, "<none>"};
  }

  // Every frame the agent sends before it answers a request that changes nothing. What the agent
  // was told of before the call (the changes made in the tree, the answers to earlier requests) is
  // all handled by then: it reads the change notifications before its input, and sends in order.
  std::vector<Frame> frames_before_round_trip() {
    std::vector<Frame> frames;
    EXPECT_EQ(request(Remove{next_round_trip++, "never-made-by-the-tests"}, &frames).error, "");
    return frames;
  }

  // Moves the agent's clock forward; the agent takes the step the next time it reads its clock.
  void advance_clock(std::chrono::nanoseconds by) {
    std::int64_t step = by.count();
    ASSERT_EQ(::write(clock_steps.get(), &step, sizeof step), static_cast<ssize_t>(sizeof step));
  }

  // The same once the agent's clock has moved on by `due` after everything handled before the first
  // round trip. Two more round trips follow the step: the agent reads its clock after it answers a
  // request, so what the step makes due goes out before the next answer.
  std::vector<Frame> frames_after_timers(std::chrono::nanoseconds due) {
    std::vector<Frame> frames = frames_before_round_trip();
    advance_clock(due);
    for (int i = 0; i < 2; ++i) {
      std::vector<Frame> more = frames_before_round_trip();
      frames.insert(frames.end(), more.begin(), more.end());
    }
    return frames;
  }

  Frame expect_frame() {
    auto frame = next_frame(agent, HUNG);
    if (!frame) {
      ADD_FAILURE() << "no frame from the agent";
      return Notice{"<none>"};
    }
    return *frame;
  }

  std::string at(const std::string& rel) const { return root + "/" + rel; }

  static void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // Whether the agent holds a file of the folder open for writing: a Put's bytes are being written
  // there, whether its file has a name yet or not.
  bool agent_writing_in(const std::string& folder) const {
    std::error_code error;
    std::string prefix = std::filesystem::canonical(folder, error).string() + "/";
    if (error) return false;
    std::string proc = "/proc/" + std::to_string(agent.pid);
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (error || !target.starts_with(prefix) || target.find('/', prefix.size()) != std::string::npos) continue;
      std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
      std::string key;
      unsigned flags = 0;
      while (info >> key)
        if (key == "flags:") {
          info >> std::oct >> flags;
          break;
        }
      if ((flags & O_ACCMODE) != O_RDONLY) return true;
    }
    return false;
  }
  // Everything under the folder beside the tree, to prove that nothing there changed.
  std::vector<std::string> outside_listing() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(outside)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace pemrow::sync
