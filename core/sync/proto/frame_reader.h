#pragma once
// Cuts a byte stream into whole frames. The bytes are read straight into the reader's one buffer,
// and each body is handed out where it lies. A byte is copied again only when the unfinished frame
// it belongs to is moved to the front to make room for the rest of it, which happens to it at most
// once where every whole frame is taken before the next read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error/error.h"
#include "core/sync/proto/frame.h"

namespace pemrow::sync {

// A declared body length above the limit. Nothing after it can be cut: the reader refuses it again
// at every later call.
struct OverLimit {
  std::uint32_t length = 0;
  std::uint32_t limit = MAX_FRAME_BODY;
  bool operator==(const OverLimit&) const = default;
};
std::string over_limit_text(const OverLimit& refused);

struct FrameReader {
  // Room for the longest frame and one large read beyond the part of it already read; left
  // uninitialised, so that only what a session really reads becomes resident.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t start = 0;  // the first byte not yet cut into a frame
  std::size_t end = 0;    // one past the last byte read
};
inline constexpr std::size_t FRAME_READER_CAPACITY = 4 + std::size_t{MAX_FRAME_BODY} + 256 * 1024;

FrameReader make_frame_reader();

// Where the next read goes: at most `at_most` bytes, and never none while every whole frame has
// been taken. The bodies handed out before are no longer valid once this is called.
std::span<std::uint8_t> read_space(FrameReader& reader, std::size_t at_most = FRAME_READER_CAPACITY);
// Counts `count` bytes read into the space just given.
void add_read(FrameReader& reader, std::size_t count);
// Copies bytes in, as many as there is room for, and returns how many.
std::size_t add_bytes(FrameReader& reader, std::span<const std::uint8_t> bytes);

// The next whole body (kind byte first), or none while its last byte has not come yet. A length
// over the limit is refused as soon as its four bytes are in, without waiting for any body byte.
std::expected<std::optional<std::span<const std::uint8_t>>, OverLimit> take_body(FrameReader& reader);
// Bytes read and not yet cut: at the end of input, more than none means it ended inside a frame.
std::size_t held(const FrameReader& reader);

// Blocking use on a descriptor. One read into the reader, retried after an interruption; false at
// the end of input.
Result<bool> read_more(int fd, FrameReader& reader);
// Reads until a whole body is held and takes it (valid until the reader's next read); none at an
// end of input between frames. An end inside a frame, a refused length and a failed read are errors.
Result<std::optional<std::span<const std::uint8_t>>> read_frame_body(int fd, FrameReader& reader);
// The same, decoded; a body that does not decode is an error too.
Result<std::optional<Frame>> read_frame(int fd, FrameReader& reader);

}  // namespace pemrow::sync
