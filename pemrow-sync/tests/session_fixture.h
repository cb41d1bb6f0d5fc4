#pragma once
// A served tree in a temporary folder, with a folder beside it that the agent must never touch, and
// the agent playing against this test as its supervisor.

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
#include "pemrow-sync/harness/agent_process.h"

namespace pemrow::sync {

using namespace std::chrono_literals;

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

  void SetUp() override {
    char templ[] = "/tmp/pemrow-sync-test-XXXXXX";
    base = mkdtemp(templ);
    root = base + "/tree";
    outside = base + "/outside";
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(outside);
    write(outside + "/secret", "keep me");
  }

  void TearDown() override {
    agent = AgentProcess{};
    std::filesystem::remove_all(base);
  }

  void start(const std::vector<std::string>& env = {}, std::string rules = std::string(DEFAULT_IGNORE)) {
    auto spawned = spawn_agent(PEMROW_SYNC_BINARY, {"serve", root}, env);
    ASSERT_TRUE(spawned) << spawned.error().text;
    agent = std::move(*spawned);
    ASSERT_TRUE(send(agent, Hello{1, getuid(), getgid(), rules}));
    auto reply = next_frame(agent, 10s);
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
    while (auto reply = next_frame(agent, 20s)) {
      if (auto* done = std::get_if<Done>(&*reply); done && done->id == id) return *done;
      if (before) before->push_back(*reply);
    }
    ADD_FAILURE() << "no Done for " << describe(frame);
    return Done{0, 0, 0, "<none>"};
  }

  // Frames that arrive until nothing more comes for `quiet`.
  std::vector<Frame> frames_until_quiet(std::chrono::milliseconds quiet = 700ms) {
    std::vector<Frame> frames;
    while (auto frame = next_frame(agent, quiet)) frames.push_back(*frame);
    return frames;
  }

  Frame expect_frame(std::chrono::milliseconds timeout = 10s) {
    auto frame = next_frame(agent, timeout);
    if (!frame) {
      ADD_FAILURE() << "no frame within " << timeout.count() << " ms";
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
  // Everything under the folder beside the tree, to prove that nothing there changed.
  std::vector<std::string> outside_listing() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(outside)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace pemrow::sync
