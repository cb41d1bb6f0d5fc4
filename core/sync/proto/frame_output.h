#pragma once
// Where frames go: a descriptor written directly, one buffer reused for every frame, and the frames
// queued for one write (a long listing goes out in large writes rather than one write per entry).

#include <cstdint>
#include <span>
#include <vector>

#include "core/error/error.h"
#include "core/sync/proto/frame.h"

namespace pemrow::sync {

struct FrameOutput {
  int fd = 1;
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> queued;
};
FrameOutput make_frame_output(int fd);

// Writes all bytes, retrying after interruptions and partial writes; a write of nothing fails.
Status write_all(int fd, std::span<const std::uint8_t> bytes);
// Encodes the frame and writes it, after any queued frames, whole before returning.
Status send_frame(FrameOutput& output, const Frame& frame);
// Encodes the frame behind the queued ones; they are written once enough has gathered, or by the
// next send_frame or write_frames_with.
Status queue_frame(FrameOutput& output, const Frame& frame);
// Writes the queued frames and then `bytes` (for example a Data frame built in place).
Status write_frames_with(FrameOutput& output, std::span<const std::uint8_t> bytes);
// Writes the queued frames once enough has gathered; for frames built in place in `queued`.
Status write_queued_if_full(FrameOutput& output);
// Queues a Data frame of `length` bytes (at most MAX_DATA_CHUNK) read from `file` at its position
// straight into the queue. A file that ends first is sent at the length promised, padded with
// zeros.
Status queue_file_data(FrameOutput& output, int file, std::size_t length);

}  // namespace pemrow::sync
