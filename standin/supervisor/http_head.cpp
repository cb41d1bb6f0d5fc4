/*
 * Reads HTTP/1 heads off a stream within a size and a time limit, parses their first line and
 * writes short replies. read_head races the byte reader against a timer and gives back either the
 * head with whatever followed it or the reason there is none. parse_request_head and
 * response_status then work on that text alone, without the stream. The reply builders only make
 * strings, which write_all or refuse_and_close can send. Stream errors come back as values rather
 * than exceptions.
 */
#include "standin/supervisor/http_head.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<std::variant<Head, HeadFailure>> read_until_blank_line(Stream& stream, std::size_t limit) {
  std::string buffer;
  std::array<char, 4096> chunk;
  while (true) {
    auto end = buffer.find("\r\n\r\n");
    // The whole buffer is searched again after each read, so an empty line split between two reads
    // is still found.
    if (end != std::string::npos) {
      // The four closing bytes count too: with a limit of 100, an end found at 96 passes and one
      // at 97 is too large.
      if (end + 4 > limit) co_return HeadFailure::too_large;
      co_return Head{buffer.substr(0, end + 4), buffer.substr(end + 4)};
    }
    if (buffer.size() > limit) co_return HeadFailure::too_large;
    boost::system::error_code ec;
    std::size_t n = co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
    // An end of stream before the empty line counts as closed even when part of a head had
    // arrived.
    if (ec == asio::error::eof) co_return HeadFailure::closed;
    if (ec) co_return HeadFailure::io;
    buffer.append(chunk.data(), n);
  }
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

asio::awaitable<std::variant<Head, HeadFailure>> read_head(Stream& stream, std::size_t limit,
                                                           std::chrono::steady_clock::duration time_limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time_limit);
  // Both sides put their errors in codes, so whichever finishes first counts as a success for the
  // operator and cancels the other. A thrown read error would leave it waiting for the timer
  // instead.
  boost::system::error_code ec;
  // The operator flattens the head's variant into its own: the timer's win is the monostate.
  auto outcome = co_await (read_until_blank_line(stream, limit) || timer.async_wait(asio::redirect_error(use_awaitable, ec)));
  if (auto* head = std::get_if<Head>(&outcome)) co_return std::move(*head);
  if (auto* failure = std::get_if<HeadFailure>(&outcome)) co_return *failure;
  co_return HeadFailure::too_slow;
}

std::optional<RequestLine> parse_request_head(std::string_view head) {
  auto end = head.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, end);
  auto first = line.find(' ');
  // The target is all that lies between the first and the last space. "GET /a b HTTP/1.1" yields
  // the target "/a b", which the check for spaces below then refuses.
  auto last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  RequestLine request{std::string(line.substr(0, first)), std::string(line.substr(first + 1, last - first - 1))};
  std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (request.method.empty()) return std::nullopt;
  for (char c : request.method) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  if (request.target.empty() || request.target.front() != '/') return std::nullopt;
  // Taken as unsigned so that bytes from 0x80 up are not negative, which would make them fail the
  // comparison with 0x20.
  for (unsigned char c : request.target) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string_view rest = head.substr(end + 2);
  while (!rest.empty()) {
    auto next = rest.find("\r\n");
    std::string_view field = rest.substr(0, next);
    // The empty field is the blank line that ends the head, so the text passed in must include it,
    // as read_head's result does.
    if (field.empty()) break;
    // A line that begins with a space or tab would continue the header before it; such folded
    // headers are refused.
    if (field.find(':') == std::string_view::npos || field.front() == ' ' || field.front() == '\t') return std::nullopt;
    rest = rest.substr(next + 2);
  }
  return request;
}

// The code sits at a fixed place: in "HTTP/1.1 404 Not Found" the first nine characters are the
// version and a space, and the next three give 4, 40, 404.
unsigned response_status(std::string_view head) {
  if (!head.starts_with("HTTP/1.") || head.size() < 12) return 0;
  unsigned status = 0;
  for (char c : head.substr(9, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + static_cast<unsigned>(c - '0');
  }
  return status;
}

std::string json_reply(unsigned status, const nlohmann::json& body) {
  std::string text = body.dump();
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     status, reason_phrase(status), text.size(), text);
}

std::string message_reply(unsigned status, std::string_view message) {
  return json_reply(status, {{"message", message}});
}

asio::awaitable<void> refuse_and_close(Stream& stream, std::string refusal) {
  boost::system::error_code ec;
  co_await asio::async_write(stream, asio::buffer(refusal), asio::redirect_error(use_awaitable, ec));
  stream.shutdown(Stream::shutdown_send, ec);
  auto drain = [&]() -> asio::awaitable<void> {
    std::array<char, 4096> scratch;
    std::size_t dropped = 0;
    // Bounds the bytes dropped, as the timer bounds the time, so a peer that sends quickly cannot
    // keep the drain going.
    while (dropped < 16 * 1024 * 1024) {
      boost::system::error_code read_error;
      dropped += co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, read_error));
      if (read_error) co_return;
    }
  };
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(1));
  co_await (drain() || timer.async_wait(asio::redirect_error(use_awaitable, ec)));
  stream.close(ec);
}

asio::awaitable<bool> write_all(Stream& stream, std::string bytes) {
  boost::system::error_code ec;
  co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

}  // namespace pemrow::standin
