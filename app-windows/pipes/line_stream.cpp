#include "app-windows/pipes/line_stream.h"

#include <cerrno>

#include "core/text/lossy_utf8.h"

namespace pemrow::pipes {

std::optional<std::string> take_line(std::string& buffer) {
  size_t feed = buffer.find('\n');
  if (feed == std::string::npos) return std::nullopt;
  size_t end = feed;
  while (end > 0 && buffer[end - 1] == '\r') --end;
  std::string line = text::lossy_utf8(std::string_view(buffer).substr(0, end));
  buffer.erase(0, feed + 1);
  return line;
}

Task<std::optional<std::string>> LineStream::next_line() {
  for (;;) {
    while (auto line = take_line(buffer_))
      if (!line->empty()) co_return line;
    if (ended_) co_return std::nullopt;
    auto more = co_await read_more(reply_, buffer_);
    // Abandoned by the caller: whatever arrived is in the buffer, and the next call goes on.
    if (!more && more.error().kind == ErrorKind::system && more.error().code == ECANCELED) co_return std::nullopt;
    // A read error ends the stream like its end does; an unterminated last line is dropped.
    if (!more || !*more) {
      ended_ = true;
      co_return std::nullopt;
    }
  }
}

Task<Result<LineStream>> get_stream(std::string pipe_path, std::string target) {
  auto reply = co_await request(std::move(pipe_path), "GET", std::move(target));
  if (!reply) co_return fail(reply.error());
  co_return LineStream(std::move(*reply));
}

}  // namespace pemrow::pipes
