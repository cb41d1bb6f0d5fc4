/*
 * Checks the frame output over real pipes: what is written at once, what stays queued, and how a
 * failed write is reported.
 */
#include "core/sync/proto/frame_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "core/sync/proto/codec.h"

namespace pemrow::sync {
namespace {

TEST(FrameOutput, SendFrameWritesWholeFramesAndReportsAClosedPeer) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FrameOutput out = make_frame_output(fds[1]);
  EXPECT_GE(out.buffer.capacity(), MAX_DATA_CHUNK + 64);
  ASSERT_TRUE(send_frame(out, Scan{1}));
  std::uint8_t got[13];
  ASSERT_EQ(read(fds[0], got, sizeof got), 13);
  // The body is 9 bytes, the kind and an 8-byte id; Scan has index 9 in the variant, so its kind
  // is 0x0A.
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 13),
            (std::vector<std::uint8_t>{0x09, 0, 0, 0, 0x0A, 1, 0, 0, 0, 0, 0, 0, 0}));
  close(fds[0]);
  // Without this, writing to a pipe that has no reader would end the test process by a signal
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  auto sent = send_frame(out, Overflow{});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "Broken pipe (os error 32)");
  close(fds[1]);
}

// The frames of one file go out in one write once flushed, its bytes read straight into the queue,
// and a file shorter than its Put promised is padded with zeros to the promised length.
TEST(FrameOutput, FileBytesAreQueuedAsDataFramesUntilFlushed) {
  char name[] = "/tmp/frame-output-XXXXXX";
  int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  ASSERT_EQ(write(file, "hello", 5), 5);
  // queue_file_data reads from the descriptor's position, which the write above left at the end.
  ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FrameOutput out = make_frame_output(fds[1]);
  Put put{7, "f", PutMode::replace, 0644, 0, 8, std::nullopt};
  ASSERT_TRUE(queue_frame(out, put));
  ASSERT_TRUE(queue_file_data(out, file, 3));
  ASSERT_TRUE(queue_file_data(out, file, 5));
  int waiting = -1;
  ASSERT_EQ(ioctl(fds[0], FIONREAD, &waiting), 0);
  // The queue is far below the size that triggers a write, so nothing has reached the pipe yet.
  EXPECT_EQ(waiting, 0);
  ASSERT_TRUE(write_frames_with(out, {}));
  std::vector<std::uint8_t> got(4096);
  ssize_t n = read(fds[0], got.data(), got.size());
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  std::vector<Frame> frames;
  for (std::size_t at = 0; at + 4 <= got.size();) {
    std::uint32_t length = got[at] | got[at + 1] << 8 | got[at + 2] << 16 | static_cast<std::uint32_t>(got[at + 3]) << 24;
    ASSERT_LE(at + 4 + length, got.size());
    auto frame = decode_frame(std::span(got).subspan(at + 4, length));
    ASSERT_TRUE(frame) << frame.error().text;
    frames.push_back(*frame);
    at += 4 + length;
  }
  // The second call goes on where the first stopped: "hel", then "lo" and three zeros, together
  // the 8 bytes the Put promised.
  EXPECT_EQ(frames, (std::vector<Frame>{put, Data{"hel"}, Data{std::string("lo\0\0\0", 5)}}));
  close(fds[0]);
  close(fds[1]);
  close(file);
}

}  // namespace
}  // namespace pemrow::sync
