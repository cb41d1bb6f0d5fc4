/*
 * Sends HTTP requests to the engine over its Unix socket, one connection per request. The first
 * function reads a complete reply and races the whole exchange against a timer; the second follows
 * an endless reply and hands it on line by line, with no time limit. Socket and protocol failures
 * come back as error results that carry the request's method and target, or the socket path if
 * connecting failed.
 */
#include "standin/machine/engine_client.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

namespace pemrow::standin {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// The strings are taken by value so that they live in the coroutine's frame across its
// suspensions. The stream is a reference and has to outlive the call, which it does in the
// caller's frame.
asio::awaitable<Result<EngineReply>> exchange(asio::local::stream_protocol::socket& stream,
                                              std::filesystem::path socket, std::string method,
                                              std::string target, std::string body) {
  boost::system::error_code ec;
  co_await stream.async_connect(asio::local::stream_protocol::endpoint(socket.string()),
                                asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("connect {}: {}", socket.string(), ec.message())));
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "localhost");
  if (!body.empty()) request.set(http::field::content_type, "application/json");
  request.body() = std::move(body);
  // Sets Content-Length from the body, so the body must be in place before this.
  request.prepare_payload();
  co_await http::async_write(stream, request, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("{} {}: {}", method, target, ec.message())));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast's default limit for a response is far smaller than a long container list or statistics
  // reply may need; a body beyond 256 MiB makes the read fail.
  parser.body_limit(256 * 1024 * 1024);
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("{} {}: {}", method, target, ec.message())));
  auto& reply = parser.get();
  co_return EngineReply{reply.result_int(), std::string(reply[http::field::content_type]), std::move(reply.body())};
}

}  // namespace

asio::awaitable<Result<EngineReply>> engine_request(std::filesystem::path socket, std::string method,
                                                     std::string target, std::string body,
                                                     std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  asio::local::stream_protocol::socket stream(executor);
  asio::steady_timer timer(executor, limit);
  // Built before method and target are moved into the exchange, as the timeout message still needs
  // them.
  std::string what = fmt::format("{} {}", method, target);
  // Whichever side finishes first cancels the other. A failed exchange also counts as finished,
  // because its error is a returned value and not an exception, so it is reported at once instead
  // of after the full limit.
  auto outcome = co_await (exchange(stream, std::move(socket), std::move(method), std::move(target), std::move(body)) ||
                           timer.async_wait(use_awaitable));
  if (outcome.index() == 1) co_return fail(make_error(what + ": the engine did not answer in time"));
  co_return std::get<0>(std::move(outcome));
}

asio::awaitable<Status> engine_lines(asio::local::stream_protocol::socket& stream, std::filesystem::path socket,
                                     std::string target, std::function<void(std::string_view)> line) {
  boost::system::error_code ec;
  co_await stream.async_connect(asio::local::stream_protocol::endpoint(socket.string()),
                                asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("connect {}: {}", socket.string(), ec.message())));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "localhost");
  co_await http::async_write(stream, request, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("GET {}: {}", target, ec.message())));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // The body grows for as long as the engine keeps the stream open, so any fixed limit would end
  // it sooner or later.
  parser.body_limit(boost::none);
  co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), fmt::format("GET {}: {}", target, ec.message())));
  if (parser.get().result_int() != 200) co_return fail(make_error(fmt::format("GET {}: {}", target, parser.get().result_int())));
  std::string pending;
  std::array<char, 16 * 1024> bytes;
  while (!parser.is_done()) {
    // The parser writes into this buffer and moves both fields forward, so they are set anew
    // before each read.
    parser.get().body().data = bytes.data();
    parser.get().body().size = bytes.size();
    co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    // Means only that the buffer is full, which the next round cures; it is not a failure.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return fail(system_error(ec.value(), fmt::format("GET {}: {}", target, ec.message())));
    // After the read, size holds the room left over: with 16000 of the 16384 bytes unused, 384
    // bytes are appended.
    pending.append(bytes.data(), bytes.size() - parser.get().body().size);
    // A read may end in the middle of a line or hold several: from "a\nb\nc" the lines a and b are
    // passed on and c waits for more data.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      // The view points into the pending text, which is erased right after, so the callback must
      // copy what it wants to keep.
      line(std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  co_return Status{};
}

}  // namespace pemrow::standin
