#include "app-windows/pipes/request.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/request_with_body.h"
#include "core/json/value.h"
#include "core/text/lossy_utf8.h"
#include "core/text/unicode_space.h"

namespace pemrow::pipes {

namespace asio = boost::asio;
namespace http = boost::beast::http;

constexpr size_t read_size = 64 * 1024;

struct ReplyBody {
  explicit ReplyBody(PipeStream pipe) : pipe(std::move(pipe)) {
    parser.body_limit(boost::none);
    // The reader reads as much as the buffer has room for: without room it would take the reply
    // in pieces of a few hundred bytes.
    buffer.reserve(read_size);
  }
  PipeStream pipe;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // A body framed by its length is read straight from the pipe into the caller's buffer, in
  // reads as large as what remains: no copy through the parser. `remaining` counts what is left.
  bool by_length = false;
  std::uint64_t remaining = 0;
};

Reply::Reply() = default;
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

namespace {

Error client_error(const boost::system::error_code& ec) { return system_error(ec.value(), ec.message()); }

// A method is an HTTP token.
bool valid_method(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    bool token = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

// A target goes into the request line as it is: a space, a line break or any other control byte
// would let it end the line and start headers of its own.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string error_message(std::string_view body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
  }
  std::string text = text::lossy_utf8(body);
  return std::string(text::trim_unicode_space(text));
}

namespace {

// Room for `size` more bytes at the end of `into`, left unfilled; the guard trims `into` back to
// the bytes that actually arrived, whatever happens to the read.
struct ReadRoom {
  std::string& into;
  size_t old_size;
  size_t got = 0;
  ReadRoom(std::string& into, size_t size) : into(into), old_size(into.size()) {
    into.resize_and_overwrite(old_size + size, [](char*, size_t n) { return n; });
  }
  ~ReadRoom() { into.resize(old_size + got); }
  char* data() { return into.data() + old_size; }
};

// Bodies this large are not reserved for ahead of the reads: the length is the peer's word.
constexpr std::uint64_t max_reserve = 64 * 1024 * 1024;

Task<Result<bool>> read_by_length(ReplyBody& body, std::string& into) {
  if (body.remaining == 0) co_return false;
  if (into.capacity() < into.size() + body.remaining && body.remaining <= max_reserve)
    into.reserve(into.size() + body.remaining);
  // Bytes that came with the head first.
  if (body.buffer.size() > 0) {
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(body.buffer.size(), body.remaining));
    into.append(static_cast<const char*>(body.buffer.data().data()), n);
    body.buffer.consume(n);
    body.remaining -= n;
    co_return true;
  }
  size_t want = static_cast<size_t>(std::min<std::uint64_t>(body.remaining, std::max<std::uint64_t>(read_size, into.capacity() - into.size())));
  ReadRoom room(into, want);
  boost::system::error_code ec;
  room.got = co_await body.pipe.async_read_some(asio::buffer(room.data(), want), asio::redirect_error(asio::use_awaitable, ec));
  body.remaining -= room.got;
  if (ec == asio::error::eof) co_return fail(client_error(http::error::partial_message));
  if (ec) co_return fail(client_error(ec));
  co_return true;
}

}  // namespace

Task<Result<bool>> read_more(Reply& reply, std::string& into) {
  if (!reply.body) co_return false;
  ReplyBody& body = *reply.body;
  if (body.by_length) co_return co_await read_by_length(body, into);
  for (;;) {
    if (body.parser.is_done()) co_return false;
    size_t old_size = into.size();
    // Room for the read, left unfilled: only the bytes that arrive are kept.
    into.resize_and_overwrite(old_size + read_size, [](char*, size_t size) { return size; });
    // Whatever happens to this call, `into` keeps exactly the bytes that arrived.
    size_t got = 0;
    struct Trim {
      std::string& into;
      size_t old_size;
      size_t& got;
      ~Trim() { into.resize(old_size + got); }
    } trim{into, old_size, got};
    body.parser.get().body().data = into.data() + old_size;
    body.parser.get().body().size = read_size;
    boost::system::error_code ec;
    co_await http::async_read_some(body.pipe, body.buffer, body.parser, asio::redirect_error(asio::use_awaitable, ec));
    got = read_size - body.parser.get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return fail(client_error(ec));
    if (got) co_return true;
  }
}

Task<Result<std::string>> read_body(Reply& reply) {
  std::string body;
  for (;;) {
    auto more = co_await read_more(reply, body);
    if (!more) co_return fail(more.error());
    if (!*more) co_return body;
  }
}

namespace {

// Checks the request line's parts and opens the pipe; the reply's connection, still unused.
Task<Result<Reply>> open_request(const std::string& pipe_path, std::string_view method, std::string_view target) {
  if (!valid_method(method)) co_return fail("invalid HTTP method");
  if (!valid_target(target)) co_return fail("invalid URI character in request target");
  OpenOutcome opened = co_await open_pipe(pipe_path);
  if (opened.kind == OpenKind::not_found) co_return fail(std::string(not_running_text));
  if (opened.kind == OpenKind::failed) co_return fail(std::move(opened.error));
  Reply reply;
  reply.body = std::make_unique<ReplyBody>(std::move(*opened.pipe));
  co_return reply;
}

// Reads the reply's head; a refusal becomes an HttpError with the engine's message.
Task<Result<Reply>> read_reply_head(Reply reply) {
  ReplyBody& connection = *reply.body;
  boost::system::error_code ec;
  co_await http::async_read_header(connection.pipe, connection.buffer, connection.parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(client_error(ec));

  const auto& head = connection.parser.get();
  reply.status = head.result_int();
  if (!connection.parser.is_done() && connection.parser.content_length()) {
    connection.by_length = true;
    connection.remaining = *connection.parser.content_length();
  }
  for (const auto& field : head)
    reply.headers.emplace_back(std::string(field.name_string().data(), field.name_string().size()),
                               std::string(field.value().data(), field.value().size()));
  if ((reply.status >= 200 && reply.status <= 299) || reply.status == 304) co_return reply;

  auto text = co_await read_body(reply);
  if (!text) co_return fail(text.error());
  co_return fail(http_error(static_cast<int>(reply.status), error_message(*text)));
}

}  // namespace

Task<Result<Reply>> request(std::string pipe_path, std::string method, std::string target,
                            std::optional<nlohmann::json> body) {
  auto opened = co_await open_request(pipe_path, method, target);
  if (!opened) co_return fail(opened.error());

  http::request<http::string_body> out;
  out.method_string(method);
  out.target(target);
  out.version(11);
  out.insert("host", "localhost");
  out.insert("content-type", "application/json");
  if (body) {
    out.body() = json::write_compact(*body);
    out.prepare_payload();  // content-length, never chunked
  }

  boost::system::error_code ec;
  co_await http::async_write(opened->body->pipe, out, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(client_error(ec));
  co_return co_await read_reply_head(std::move(*opened));
}

Task<Result<Reply>> request_with_body(std::string pipe_path, std::string method, std::string target,
                                      std::string content_type, std::uint64_t length, BodyPull pull) {
  auto opened = co_await open_request(pipe_path, method, target);
  if (!opened) co_return fail(opened.error());
  PipeStream& pipe = opened->body->pipe;

  http::request<http::empty_body> out;
  out.method_string(method);
  out.target(target);
  out.version(11);
  out.insert("host", "localhost");
  out.insert("content-type", content_type);
  out.insert("content-length", std::to_string(length));
  http::request_serializer<http::empty_body> head(out);
  boost::system::error_code ec;
  co_await http::async_write_header(pipe, head, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(client_error(ec));

  std::uint64_t sent = 0;
  std::string piece;
  while (sent < length) {
    piece.clear();
    auto more = pull(piece);
    if (!more) co_return fail(more.error());
    if (piece.size() > length - sent) co_return fail("the request body is longer than its announced length");
    if (piece.empty()) {
      if (!*more) co_return fail("the request body ended before its announced length");
      continue;
    }
    co_await asio::async_write(pipe, asio::buffer(piece), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // The engine may refuse before it reads the body (a container that is gone) and close the
      // connection: its reply, when one came, says why better than the broken write.
      auto refused = co_await read_reply_head(std::move(*opened));
      if (!refused && refused.error().kind == ErrorKind::http) co_return fail(refused.error());
      co_return fail(client_error(ec));
    }
    sent += piece.size();
  }
  co_return co_await read_reply_head(std::move(*opened));
}

Task<Status> send(std::string pipe_path, std::string method, std::string target) {
  auto reply = co_await request(std::move(pipe_path), std::move(method), std::move(target));
  if (!reply) co_return fail(reply.error());
  std::string drained;
  for (;;) {
    drained.clear();
    auto more = co_await read_more(*reply, drained);
    if (!more) co_return fail(more.error());
    if (!*more) co_return Status{};
  }
}

}  // namespace pemrow::pipes
