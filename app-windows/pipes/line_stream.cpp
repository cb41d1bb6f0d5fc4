#include "app-windows/pipes/line_stream.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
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
  // In `a || b` a branch that finishes second has its result thrown away, and a branch's end
  // reaches the race a turn after its body returns unless the body was just resumed. So a line is
  // taken out of the buffer only in a turn where this read has just been resumed and is not
  // cancelled; a read that lost leaves it for the next call.
  auto state = co_await boost::asio::this_coro::cancellation_state;
  auto executor = co_await boost::asio::this_coro::executor;
  auto abandoned = [&] { return state.cancelled() != boost::asio::cancellation_type::none; };
  for (;;) {
    if (abandoned()) co_return std::nullopt;
    if (buffer_.find('\n') != std::string::npos) {
      co_await boost::asio::post(executor, boost::asio::use_awaitable);
      if (abandoned()) co_return std::nullopt;
      while (auto line = take_line(buffer_))
        if (!line->empty()) co_return line;
    }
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
