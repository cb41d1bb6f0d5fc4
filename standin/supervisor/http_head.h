#pragma once
// Reading HTTP/1 heads off a byte stream as they arrive, bounded in size and time, and the few
// whole replies the supervisor writes itself.

#include <chrono>
#include <string>
#include <string_view>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

#include "core/error/error.h"

namespace pemrow::standin {

using Stream = boost::asio::local::stream_protocol::socket;

inline constexpr std::size_t max_head_bytes = 64 * 1024;

struct Head {
  std::string head;      // up to and including the empty line
  std::string leftover;  // bytes read past the head (the start of a body)
};

enum class HeadFailure { closed, too_large, too_slow, io };

// Reads until the empty line that ends a head. A head larger than `limit` or not complete
// within `time_limit` fails as such; a peer that closes first fails as closed.
boost::asio::awaitable<std::variant<Head, HeadFailure>> read_head(Stream& stream, std::size_t limit,
                                                                  std::chrono::steady_clock::duration time_limit);

struct RequestLine {
  std::string method;
  std::string target;
};

// The request line of a head; none when the head is not a well-formed HTTP/1 request (a method
// of letters, a target beginning with "/" without spaces or control bytes, header lines with a
// colon).
std::optional<RequestLine> parse_request_head(std::string_view head);

// The status code of a response head, or 0.
unsigned response_status(std::string_view head);

// A whole reply with a JSON body; the connection closes after it.
std::string json_reply(unsigned status, const nlohmann::json& body);
std::string message_reply(unsigned status, std::string_view message);

// Sends a refusal and closes without losing it: the peer may still be sending what was refused,
// and closing with unread bytes would reset the connection before the refusal is read. So the
// write side is shut, the rest is read and dropped (for at most a second), then the stream closes.
boost::asio::awaitable<void> refuse_and_close(Stream& stream, std::string refusal);

// Writes all of `bytes`; false when the peer has gone. Taken by value: the coroutine owns them
// across its suspension, whatever the caller passed.
boost::asio::awaitable<bool> write_all(Stream& stream, std::string bytes);

}  // namespace pemrow::standin
