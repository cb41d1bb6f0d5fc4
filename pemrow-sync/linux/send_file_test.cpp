// Sending a file that changes under the sender: the supervisor always gets the announced number of
// bytes, but a copy that could not be read whole is not taken as agreed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sync/proto/frame_reader.h"
#include "pemrow-sync/linux/reconcile.h"

namespace pemrow::sync {
namespace {

// Every frame the sender writes until it closes its end.
std::vector<Frame> frames_from(int fd) {
  std::vector<Frame> frames;
  FrameReader reader = make_frame_reader();
  while (true) {
    auto frame = read_frame(fd, reader);
    if (!frame) ADD_FAILURE() << frame.error().text;
    if (!frame || !*frame) return frames;
    frames.push_back(std::move(**frame));
  }
}

class SendFile : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char templ[] = "/tmp/pemrow-sync-send-XXXXXX";
    dir = mkdtemp(templ);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SendFile, WholeFilesAreAgreedAndChunkedByTheMebibyte) {
  std::string content(MAX_DATA_CHUNK + 1, 'x');
  std::ofstream(dir + "/f", std::ios::binary) << content;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ServeState state = make_serve_state(dir, inotify_init1(IN_CLOEXEC), p[1]);
  std::vector<Frame> frames;
  std::thread reader([&] { frames = frames_from(p[0]); });
  ASSERT_TRUE(send_file(state, 0, "f", std::nullopt));
  close(p[1]);
  reader.join();
  close(p[0]);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(std::get<Put>(frames[0]).size, MAX_DATA_CHUNK + 1);
  EXPECT_EQ(std::get<Data>(frames[1]).bytes.size(), MAX_DATA_CHUNK);  // a body of 1,048,577 bytes
  EXPECT_EQ(std::get<Data>(frames[2]).bytes, "x");
  ASSERT_TRUE(known_get(state.known, "f"));
  EXPECT_EQ(known_get(state.known, "f")->size, MAX_DATA_CHUNK + 1);
}

// The file's bytes reach the output exact and in order behind their headers, whether the kernel
// hands them to the output (a pipe) or the output refuses that (a file opened for appending) and
// they go through the agent.
TEST_F(SendFile, LargeFilesArriveExactWhetherTheOutputTakesThemDirectlyOrNot) {
  std::string content(2 * MAX_DATA_CHUNK + MAX_DATA_CHUNK / 2 + 7, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  std::ofstream(dir + "/f", std::ios::binary) << content;
  for (bool through_pipe : {true, false}) {
    SCOPED_TRACE(through_pipe ? "pipe" : "file opened for appending");
    std::vector<Frame> frames;
    if (through_pipe) {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      ServeState state = make_serve_state(dir, inotify_init1(IN_CLOEXEC), p[1]);
      std::thread reader([&] { frames = frames_from(p[0]); });
      ASSERT_TRUE(send_file(state, 0, "f", std::nullopt));
      close(p[1]);
      reader.join();
      close(p[0]);
      EXPECT_TRUE(known_get(state.known, "f"));
    } else {
      std::string out = dir + "/out";
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
      ASSERT_GE(fd, 0);
      ServeState state = make_serve_state(dir, inotify_init1(IN_CLOEXEC), fd);
      ASSERT_TRUE(send_file(state, 0, "f", std::nullopt));
      close(fd);
      int in = open(out.c_str(), O_RDONLY);
      frames = frames_from(in);
      close(in);
      EXPECT_TRUE(known_get(state.known, "f"));
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(std::get<Put>(frames[0]).size, content.size());
    std::string data;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      EXPECT_LE(std::get<Data>(frames[i]).bytes.size(), MAX_DATA_CHUNK);
      data += std::get<Data>(frames[i]).bytes;
    }
    EXPECT_TRUE(data == content) << "the bytes differ from the file's";
  }
}

TEST_F(SendFile, AFileTruncatedWhileSentIsPaddedAndSentAgainLater) {
  const std::size_t size = 4 * MAX_DATA_CHUNK;
  std::string content(size, 'y');
  std::ofstream(dir + "/big", std::ios::binary) << content;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GT(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
  ServeState state = make_serve_state(dir, inotify_init1(IN_CLOEXEC), p[1]);
  Status sent;
  std::thread sender([&] {
    sent = send_file(state, 0, "big", std::nullopt);
    close(p[1]);
  });
  // Once the Put is out, the sender is held by the full pipe before its second chunk is read. No
  // limit of its own: the sender either writes or closes its end.
  pollfd readable{p[0], POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, -1), 1);
  ASSERT_EQ(truncate((dir + "/big").c_str(), 0), 0);
  auto frames = frames_from(p[0]);
  sender.join();
  close(p[0]);
  ASSERT_TRUE(sent);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(std::get<Put>(frames[0]).size, size);
  std::string data;
  for (std::size_t i = 1; i < frames.size(); ++i) data += std::get<Data>(frames[i]).bytes;
  ASSERT_EQ(data.size(), size);
  EXPECT_EQ(data.substr(size - MAX_DATA_CHUNK), std::string(MAX_DATA_CHUNK, '\0'));
  // Not agreed: it waits to be reconciled again.
  EXPECT_FALSE(known_get(state.known, "big"));
  EXPECT_TRUE(pending_contains(state.writes, "big"));
}

}  // namespace
}  // namespace pemrow::sync
