/*
 * Encodes frames and writes them to a descriptor, either at once or gathered in a queue that goes
 * out in large writes. A frame passed as a Frame is encoded into `buffer` first, while file data
 * is built directly in `queued`. Both ways end in write_frames_with, which puts the queue ahead of
 * the new bytes, so frames leave in the order they were handed over.
 */
#include "core/sync/proto/frame_output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/os_error.h"

namespace pemrow::sync {

FrameOutput make_frame_output(int fd) {
  FrameOutput output{fd, {}};
  // A full Data frame is the chunk plus 5 header bytes, so it fits in this capacity.
  output.buffer.reserve(MAX_DATA_CHUNK + 64);
  return output;
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

constexpr std::size_t QUEUE_WRITE_AT = 256 * 1024;

// Writes both pieces with as few system calls as the descriptor allows.
Status write_two(int fd, std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  while (!first.empty()) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                      {const_cast<std::uint8_t*>(second.data()), second.size()}};
    ssize_t n = ::writev(fd, parts, second.empty() ? 1 : 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    auto written = static_cast<std::size_t>(n);
    // With 10 bytes in `first` and 4 in `second`, a write of 12 leaves the last 2 of `second`,
    // while a write of 6 leaves 4 of `first` and all of `second` for another round.
    if (written >= first.size()) {
      second = second.subspan(written - first.size());
      first = {};
    } else {
      first = first.subspan(written);
    }
  }
  return write_all(fd, second);
}

}  // namespace

Status write_frames_with(FrameOutput& output, std::span<const std::uint8_t> bytes) {
  if (output.queued.empty()) return write_all(output.fd, bytes);
  // Cleared whatever the outcome: after a failed write the stream is broken, and nothing queued
  // may be written twice.
  auto written = write_two(output.fd, output.queued, bytes);
  output.queued.clear();
  return written;
}

Status send_frame(FrameOutput& output, const Frame& frame) {
  encode_frame(output.buffer, frame);
  return write_frames_with(output, output.buffer);
}

Status queue_frame(FrameOutput& output, const Frame& frame) {
  encode_frame(output.buffer, frame);
  output.queued.insert(output.queued.end(), output.buffer.begin(), output.buffer.end());
  return write_queued_if_full(output);
}

Status queue_file_data(FrameOutput& output, int file, std::size_t length) {
  constexpr std::size_t header = 5;  // the body's length, then the kind
  // Kept as an offset, since the resize may move the storage; the pointer is taken only
  // afterwards.
  std::size_t at = output.queued.size();
  output.queued.resize(at + header + length);
  std::uint8_t* frame = output.queued.data() + at;
  // The length counts the kind byte too: 3 file bytes give a body of 4, written low byte first as
  // 4, 0, 0, 0.
  auto body = static_cast<std::uint32_t>(length + 1);
  for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(body >> (8 * i));
  static const std::uint8_t data_kind = frame_kind(Data{});
  frame[4] = data_kind;
  for (std::size_t filled = 0; filled < length;) {
    ssize_t n = ::read(file, frame + header + filled, length - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the rest stays as resize left it: zeros
    filled += static_cast<std::size_t>(n);
  }
  return write_queued_if_full(output);
}

Status write_queued_if_full(FrameOutput& output) {
  // Success here can mean that the frames are still waiting, so the last ones need a later
  // write_frames_with or send_frame.
  if (output.queued.size() < QUEUE_WRITE_AT) return {};
  return write_frames_with(output, {});
}

}  // namespace pemrow::sync
