/*
 * Opens the pipe, posts a JSON body with upgrade headers and reads just the reply's head. On
 * status 101 the open pipe passes to the caller together with any bytes already read past the
 * head. Any other status has its body read and turned into an error, and the pipe closes with the
 * local outcome.
 */
#include "app-windows/pipes/upgrade.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/request.h"
#include "core/json/value.h"

namespace pemrow::pipes {

namespace asio = boost::asio;
namespace http = boost::beast::http;

Task<Result<Upgraded>> upgrade(std::string pipe_path, std::string target, nlohmann::json body) {
  OpenOutcome opened = co_await open_pipe(pipe_path);
  if (opened.kind == OpenKind::not_found) co_return fail(std::string(not_running_text));
  if (opened.kind == OpenKind::failed) co_return fail(std::move(opened.error));
  PipeStream& pipe = *opened.pipe;

  http::request<http::string_body> out;
  out.method(http::verb::post);
  out.target(target);
  out.version(11);
  out.insert("host", "localhost");
  out.insert("content-type", "application/json");
  out.insert("connection", "Upgrade");
  out.insert("upgrade", "tcp");
  out.body() = json::write_compact(body);
  // Sets Content-Length from the body, so it must come after the body is assigned.
  out.prepare_payload();

  boost::system::error_code ec;
  co_await http::async_write(pipe, out, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), ec.message()));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Caps a refusal's body at 1,048,576 bytes; the raw stream after a 101 does not pass through the
  // parser.
  parser.body_limit(1 << 20);
  co_await http::async_read_header(pipe, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(system_error(ec.value(), ec.message()));
  if (parser.get().result_int() == 101) {
    auto data = buffer.data();
    // One read can bring the head and the first stream bytes together. Those left in `buffer` are
    // gone from the pipe, so dropping them would lose the start of the stream.
    co_return Upgraded{std::move(pipe), std::string(static_cast<const char*>(data.data()), data.size())};
  }
  // A reply with Content-Length: 0 is complete once its head is read, leaving an empty message.
  if (!parser.is_done()) {
    co_await http::async_read(pipe, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec && ec != http::error::end_of_stream) co_return fail(system_error(ec.value(), ec.message()));
  }
  co_return fail(error_message(parser.get().body()));
}

}  // namespace pemrow::pipes
