/*
 * Cuts length-prefixed frames out of a byte stream held in one fixed buffer. The bytes from
 * `start` to `end` are read but not yet cut: read_space finds room behind them, add_read counts in
 * what arrived, and take_body hands out a view of a body and moves `start` past it. The blocking
 * calls build on these, with read_frame_body alternating take_body and read_more, and read_frame
 * decoding the result. A body must be used before the next read, which may move or overwrite it.
 */
#include "core/sync/proto/frame_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/os_error.h"

namespace pemrow::sync {
namespace {

// A read into less room than this moves the unfinished frame to the front first, so that reads stay
// large without moving any byte twice.
constexpr std::size_t SMALLEST_READ = 64 * 1024;

std::optional<std::uint32_t> next_length(const FrameReader& r) {
  if (r.end - r.start < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint32_t{r.bytes[r.start + i]} << (8 * i);
  return length;
}

void make_room(FrameReader& r) {
  // With nothing held, going back to the front costs no copy.
  if (r.start == r.end) {
    r.start = r.end = 0;
    return;
  }
  if (r.start == 0) return;
  auto length = next_length(r);
  // The capacity is 1376260, so a body of 1114112 whose frame starts at 300000 would end at
  // 1414116 and has to move. An unknown length does not force a move, nor does a refused one,
  // whose body is never cut.
  bool frame_fits = !length || *length > MAX_FRAME_BODY || r.start + 4 + *length <= FRAME_READER_CAPACITY;
  if (frame_fits && FRAME_READER_CAPACITY - r.end >= SMALLEST_READ) return;
  // Only an unfinished frame is held here, so the front has room for all of it and a large read.
  std::memmove(r.bytes.get(), r.bytes.get() + r.start, r.end - r.start);
  r.end -= r.start;
  r.start = 0;
}

}  // namespace

std::string over_limit_text(const OverLimit& refused) {
  return "frame of " + std::to_string(refused.length) + " bytes is over the limit";
}

FrameReader make_frame_reader() {
  return FrameReader{std::make_unique_for_overwrite<std::uint8_t[]>(FRAME_READER_CAPACITY)};
}

std::span<std::uint8_t> read_space(FrameReader& reader, std::size_t at_most) {
  make_room(reader);
  std::size_t room = std::min(at_most, FRAME_READER_CAPACITY - reader.end);
  return std::span(reader.bytes.get() + reader.end, room);
}

void add_read(FrameReader& reader, std::size_t count) { reader.end += count; }

std::size_t add_bytes(FrameReader& reader, std::span<const std::uint8_t> bytes) {
  auto space = read_space(reader, bytes.size());
  std::memcpy(space.data(), bytes.data(), space.size());
  add_read(reader, space.size());
  return space.size();
}

std::expected<std::optional<std::span<const std::uint8_t>>, OverLimit> take_body(FrameReader& reader) {
  auto length = next_length(reader);
  if (!length) return std::nullopt;
  if (*length > MAX_FRAME_BODY) return std::unexpected(OverLimit{*length, MAX_FRAME_BODY});
  // Cannot wrap below zero, because next_length gave a length only with at least 4 bytes held.
  if (reader.end - reader.start - 4 < *length) return std::nullopt;
  auto body = std::span<const std::uint8_t>(reader.bytes.get() + reader.start + 4, *length);
  reader.start += 4 + *length;
  return body;
}

std::size_t held(const FrameReader& reader) { return reader.end - reader.start; }

Result<bool> read_more(int fd, FrameReader& reader) {
  auto space = read_space(reader);
  while (true) {
    ssize_t n = ::read(fd, space.data(), space.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(errno));
    // At the end of input this adds 0 and the result is false.
    add_read(reader, static_cast<std::size_t>(n));
    return n > 0;
  }
}

Result<std::optional<std::span<const std::uint8_t>>> read_frame_body(int fd, FrameReader& reader) {
  while (true) {
    // Tried before reading, since one read can bring several frames and another read might block
    // while a whole one is already held.
    auto body = take_body(reader);
    if (!body) return fail(over_limit_text(body.error()));
    if (*body) return *body;
    auto more = read_more(fd, reader);
    if (!more) return fail(more.error());
    if (*more) continue;
    if (held(reader) > 0) return fail("the input ended inside a frame");
    return std::nullopt;
  }
}

Result<std::optional<Frame>> read_frame(int fd, FrameReader& reader) {
  auto body = read_frame_body(fd, reader);
  if (!body) return fail(body.error());
  if (!*body) return std::nullopt;
  auto frame = decode_frame(**body);
  if (!frame) return fail(frame.error().text);
  return std::move(*frame);
}

}  // namespace pemrow::sync
