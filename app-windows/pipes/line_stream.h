#pragma once
// Replies that stream one JSON object per line for as long as the connection lives (events,
// statistics), handed out as lines of text.

#include <optional>
#include <string>

#include "app-windows/pipes/request.h"

namespace pemrow::pipes {

// Cuts the first complete line out of the buffer: its text without the line feed and without
// trailing carriage returns, invalid UTF-8 replaced by U+FFFD. None (buffer untouched) when the
// buffer holds no line feed.
std::optional<std::string> take_line(std::string& buffer);

class LineStream {
 public:
  LineStream() = default;  // an ended stream
  explicit LineStream(Reply reply) : reply_(std::move(reply)) {}

  // The next non-empty line; none when the reply has ended or failed (the reader then decides
  // whether to reconnect). May be abandoned at any await without losing bytes.
  Task<std::optional<std::string>> next_line();

 private:
  std::string buffer_;
  Reply reply_;
  bool ended_ = false;
};

// A GET whose reply is read as lines.
Task<Result<LineStream>> get_stream(std::string pipe_path, std::string target);

}  // namespace pemrow::pipes
