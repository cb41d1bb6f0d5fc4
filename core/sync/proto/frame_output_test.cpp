#include "core/sync/proto/frame_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/sync/proto/codec.h"

namespace pemrow::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const Frame& frame) {
  Bytes out;
  encode_frame(out, frame);
  return out;
}

TEST(FrameOutput, SendFrameWritesWholeFramesAndReportsAClosedPeer) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FrameOutput out = make_frame_output(fds[1]);
  EXPECT_GE(out.buffer.capacity(), MAX_DATA_CHUNK + 64);
  ASSERT_TRUE(send_frame(out, Scan{1}));
  std::uint8_t got[13];
  ASSERT_EQ(read(fds[0], got, sizeof got), 13);
  EXPECT_EQ(Bytes(got, got + 13), encoded(Scan{1}));
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  auto sent = send_frame(out, Overflow{});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "Broken pipe (os error 32)");
  close(fds[1]);
}

}  // namespace
}  // namespace pemrow::sync
