#pragma once
// Splits the control stream into lines: a line ends at a line feed, which is removed with one
// carriage return before it; bytes after the last line feed are a final line when the stream
// ends. A line must be UTF-8 and no longer than the cap, else the read fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace pemrow {

class WatchLineReader {
 public:
  static constexpr size_t buffer_size = 8192;
  // Machine states are a few hundred bytes; a line beyond this is a misbehaving peer, not data.
  static constexpr size_t max_line = 1 << 20;

  // Feeds bytes read from the pipe.
  void feed(std::string_view bytes) { pending_.append(bytes); }
  // The next complete line, none when more bytes are needed, or an error.
  Result<std::optional<std::string>> next();
  // At the end of the stream: the final line without a line feed, if any.
  Result<std::optional<std::string>> finish();

 private:
  std::string pending_;
  size_t scanned_ = 0;
};

bool valid_utf8(std::string_view text);

}  // namespace pemrow
