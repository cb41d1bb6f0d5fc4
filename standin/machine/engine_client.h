#pragma once
// The supervisor's own requests to the engine (its ping, container lists and statistics): one
// HTTP/1.1 request per connection over the engine's socket, the whole reply read, with a time
// limit so that a hung engine never holds the supervisor.

#include <chrono>
#include <filesystem>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <functional>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::standin {

struct EngineReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

boost::asio::awaitable<Result<EngineReply>> engine_request(
    std::filesystem::path socket, std::string method, std::string target, std::string body = {},
    std::chrono::steady_clock::duration limit = std::chrono::seconds(30));

// A streamed GET (the engine's events): calls `line` with each line of the body as it comes,
// until the body ends or fails. `stream` is the caller's, so that closing it ends the reading.
boost::asio::awaitable<Status> engine_lines(boost::asio::local::stream_protocol::socket& stream,
                                            std::filesystem::path socket, std::string target,
                                            std::function<void(std::string_view)> line);

}  // namespace pemrow::standin
