#pragma once
// Encoding and decoding of frame bodies. A frame on the wire is a u32 little-endian body length,
// then the body: the kind byte and the kind's fields, integers little-endian, strings as a u32
// length and UTF-8 bytes, with no padding.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/proto/frame.h"

namespace pemrow::sync {

// A decode failure: its text is the whole message ("truncated frame", "refused path a//b"...).
struct FrameError {
  std::string text;
  bool operator==(const FrameError&) const = default;
};

template <class T>
using Decoded = std::expected<T, FrameError>;

// The reading position inside one body.
struct Cursor {
  std::span<const std::uint8_t> body;
  std::size_t at = 0;
};

Decoded<std::string> read_string(Cursor& cursor);
// A string that must also be a relative path inside the served tree: not empty, no NUL, no
// backslash, no empty, "." or ".." component.
Decoded<std::string> read_path(Cursor& cursor);
bool is_valid_path(std::string_view path);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);
// A file name that can be one component of a path the other side takes (strict UTF-8, no
// backslash); a frame naming any other would be refused and end the session.
bool is_sendable_name(std::string_view name);

// Decodes exactly one body (kind byte first); the caller has cut the framing.
Decoded<Frame> decode_frame(std::span<const std::uint8_t> body);

// Appends the u32 length (low 32 bits of the size) and the bytes.
void write_bytes(std::vector<std::uint8_t>& buffer, std::string_view bytes);
// Clears the buffer and encodes the whole frame into it, length prefix included.
void encode_frame(std::vector<std::uint8_t>& buffer, const Frame& frame);

}  // namespace pemrow::sync
