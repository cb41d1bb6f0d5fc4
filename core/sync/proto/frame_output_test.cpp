#include "core/sync/proto/frame_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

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
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 13),
            (std::vector<std::uint8_t>{0x09, 0, 0, 0, 0x0A, 1, 0, 0, 0, 0, 0, 0, 0}));
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  auto sent = send_frame(out, Overflow{});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "Broken pipe (os error 32)");
  close(fds[1]);
}

}  // namespace
}  // namespace pemrow::sync
