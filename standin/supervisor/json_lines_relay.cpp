/*
 * Passes an engine's reply on to a client line by line, letting a callback edit the JSON of each.
 * Beast parses the head and takes off the engine's framing; the body gathers in a pending string
 * until a line feed completes a line, and all lines completed by one read go out as one chunk. The
 * closing empty chunk is written only after the engine's reply has been read to its end.
 */
#include "standin/supervisor/json_lines_relay.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace pemrow::standin {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;

std::string chunked_reply_head(const http::response_header<>& header) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", header.result_int(), std::string_view(header.reason()));
  for (const auto& field : header) {
    auto name = field.name();
    // These describe the engine's own framing and connection; a Content-Length kept here would
    // contradict the chunked encoding added below.
    if (name == http::field::content_length || name == http::field::transfer_encoding || name == http::field::connection) {
      continue;
    }
    out += fmt::format("{}: {}\r\n", std::string_view(field.name_string()), std::string_view(field.value()));
  }
  return out + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
}

// The size is in hexadecimal: 26 bytes are announced as "1a". Empty bytes would give "0", which
// ends the body, so callers pass only text that is not empty.
std::string body_chunk(std::string_view bytes) { return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes); }

namespace {

std::string changed_line(std::string_view line, const std::function<void(nlohmann::json&)>& change) {
  auto value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded()) return std::string(line);
  change(value);
  return value.dump();
}

}  // namespace

asio::awaitable<void> relay_json_lines(Stream& engine, Stream& client, const std::function<void(nlohmann::json&)>& change) {
  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // Beast's default limit on a response body would end a long stream with an error.
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  co_await http::async_read_header(engine, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  if (!co_await write_all(client, chunked_reply_head(parser.get().base()))) co_return;

  std::string pending;  // the start of a line not yet ended
  std::array<char, 64 * 1024> bytes;
  while (!parser.is_done()) {
    parser.get().body().data = bytes.data();
    parser.get().body().size = bytes.size();
    co_await http::async_read_some(engine, buffer, parser, asio::redirect_error(use_awaitable, ec));
    // need_buffer only says that the array is full; the next round offers it afresh.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return;  // cut short: the client sees the reply end unfinished
    // The parser leaves in size the room it did not use: 65436 left of 65536 means 100 new bytes.
    pending.append(bytes.data(), bytes.size() - parser.get().body().size);
    std::string out;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      out += changed_line(std::string_view(pending).substr(0, end), change) + "\n";
      pending.erase(0, end + 1);
    }
    if (!out.empty() && !co_await write_all(client, body_chunk(out))) co_return;
  }
  if (!pending.empty() && !co_await write_all(client, body_chunk(changed_line(pending, change)))) co_return;
  co_await write_all(client, "0\r\n\r\n");
}

}  // namespace pemrow::standin
