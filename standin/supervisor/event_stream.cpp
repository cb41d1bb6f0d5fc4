/*
 * Relays the engine's event stream to a client while mixing in events from the supervisor's own
 * log. A request is first parsed into filters and time bounds, and its head is rewritten so that
 * the engine sees only the filters it knows; the others are applied here. During the relay, the
 * engine reader and the log listener both push lines into one outbox, and a single writer drains
 * it to the client as HTTP chunks. A third coroutine watches the client, so that either side's end
 * stops the whole relay.
 */
#include "standin/supervisor/event_stream.h"

#include <deque>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/text/percent_encode.h"
#include "standin/proxy/engine_normalise.h"
#include "standin/supervisor/json_lines_relay.h"

namespace pemrow::standin {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// Lines on their way to the client, in the order they came from either side.
struct Outbox {
  // The timer serves as a wake-up signal, not a clock: it never expires by itself, and cancelling
  // it ends the writer's wait. A cancel with nobody waiting is not remembered, so the writer has
  // to look at lines and ended before each wait.
  explicit Outbox(asio::any_io_executor executor) : wake(executor, asio::steady_timer::time_point::max()) {}
  void push(std::string line) {
    lines.push_back(std::move(line));
    wake.cancel();
  }
  void end() {
    ended = true;
    wake.cancel();
  }
  std::deque<std::string> lines;
  bool ended = false;
  asio::steady_timer wake;
};

void close_both(Stream& engine, Stream& client) {
  boost::system::error_code ignored;
  engine.close(ignored);
  client.close(ignored);
}

// Splits the engine's body into lines and queues those that stay. Reads do not respect line ends,
// so a part line waits in pending: after {"a":1}\n{"b" the first object is handled and {"b" is
// kept for the next read.
asio::awaitable<void> read_engine(Stream& engine, boost::beast::flat_buffer& buffer,
                                  http::response_parser<http::buffer_body>& parser, EventLog& log,
                                  const EventFilters& docker_only, Outbox& out) {
  std::string pending;  // the start of a line not yet ended
  std::array<char, 64 * 1024> bytes;
  boost::system::error_code ec;
  while (!parser.is_done()) {
    parser.get().body().data = bytes.data();
    parser.get().body().size = bytes.size();
    co_await http::async_read_some(engine, buffer, parser, asio::redirect_error(use_awaitable, ec));
    // With a buffer_body, need_buffer only says that the buffer given is full; treating it as a
    // failure would cut the stream after the first full read.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) break;
    // After the read, size holds the space left over, so the difference is the number of bytes
    // that arrived.
    pending.append(bytes.data(), bytes.size() - parser.get().body().size);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      auto event = nlohmann::json::parse(line, nullptr, false);
      // The engine has already applied the filters it was sent, so only the others are tested
      // here. A line that is not JSON cannot be judged and is passed on as it is.
      if (!event.is_discarded() && (log.replaced(event) || !event_included(docker_only, event))) continue;
      out.push(std::move(line));
    }
  }
  out.end();
}

// Queued lines are sent before ended is considered, so lines pushed ahead of the end still go out
// before the closing zero-length chunk.
asio::awaitable<void> write_client(Stream& engine, Stream& client, Outbox& out) {
  while (true) {
    if (!out.lines.empty()) {
      std::string text;
      for (const auto& line : out.lines) text += line + "\n";
      // Emptied before the write suspends, because the reader and the listener may push more
      // meanwhile; the next turn of the loop picks those up.
      out.lines.clear();
      if (!co_await write_all(client, body_chunk(text))) co_return close_both(engine, client);
      continue;
    }
    if (out.ended) {
      co_await write_all(client, "0\r\n\r\n");
      co_return close_both(engine, client);
    }
    boost::system::error_code ec;
    co_await out.wake.async_wait(asio::redirect_error(use_awaitable, ec));
  }
}

// A client that ends its request side is passed on to the engine, which then ends its stream;
// one that has gone ends the relay.
asio::awaitable<void> watch_client(Stream& engine, Stream& client) {
  std::array<char, 512> ignored;
  boost::system::error_code ec;
  while (!ec) co_await client.async_read_some(asio::buffer(ignored), asio::redirect_error(use_awaitable, ec));
  boost::system::error_code unused;
  if (ec == asio::error::eof) {
    engine.shutdown(Stream::shutdown_send, unused);
  } else {
    close_both(engine, client);
  }
}

}  // namespace

// Returns nothing when the filters or a time cannot be parsed. An absent or empty parameter counts
// as not given.
std::optional<EventRequest> event_request(std::string_view target) {
  EventRequest request;
  if (auto filters = query_parameter(target, "filters"); filters && !filters->empty()) {
    auto parsed = parse_event_filters(*filters);
    if (!parsed) return std::nullopt;
    request.filters = std::move(*parsed);
  }
  // What Podman 4.3 filters its events by.
  static const std::set<std::string> engine_keys = {"container", "event", "image", "label", "pod", "type", "volume"};
  // docker_only is a subset of filters, not a split of it: with container and network both given,
  // filters keeps both and docker_only holds network. Events from the log are tested against the
  // full set.
  for (const auto& [key, values] : request.filters) {
    if (!engine_keys.contains(key)) request.docker_only[key] = values;
  }
  for (auto [name, slot] : {std::pair{"since", &request.since_ns}, std::pair{"until", &request.until_ns}}) {
    auto value = query_parameter(target, name);
    if (!value || value->empty()) continue;
    *slot = parse_event_time(*value);
    if (!*slot) return std::nullopt;
  }
  return request;
}

// Rebuilds the request line with the filters the engine cannot apply taken out; the other
// parameters keep their order and encoding, and filters moves to the end. The head must contain
// its whole request line, since everything from the first line break on is copied unchanged.
std::string engine_events_head(std::string_view head, std::string_view target, const EventRequest& request) {
  if (request.docker_only.empty()) return std::string(head);
  nlohmann::json kept = nlohmann::json::object();
  for (const auto& [key, values] : request.filters) {
    if (!request.docker_only.contains(key)) kept[key] = values;
  }
  std::string query;
  auto question = target.find('?');
  std::string_view rest = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // The name is decoded before comparing, so a filters parameter spelled with percent escapes is
    // dropped as well and cannot reach the engine beside the new one.
    if (percent_decode(pair.substr(0, pair.find('='))) != "filters") query += std::string(query.empty() ? "" : "&") + std::string(pair);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  query += std::string(query.empty() ? "" : "&") + "filters=" + text::percent_encode(kept.dump());
  std::string line_end = "\r\n";
  auto first = head.find(line_end);
  auto method_end = head.find(' ');
  return std::string(head.substr(0, method_end)) + " " + std::string(target.substr(0, question)) + "?" + query +
         " HTTP/1.1" + std::string(head.substr(first));
}

// Expects the request to have been sent to the engine already, as it begins by reading the reply.
// The listener's callback refers to out and wanted, so listening is declared after both and is
// destroyed before them.
asio::awaitable<void> relay_events(Stream& engine, Stream& client, EventLog& log, EventRequest request) {
  Outbox out(co_await asio::this_coro::executor);
  auto wanted = [&](const nlohmann::json& event) {
    return event_included(request.filters, event) && (!request.until_ns || event_time_ns(event) <= *request.until_ns);
  };
  // Listening starts before the engine answers: nothing the stand-in writes meanwhile is lost.
  auto listening = log.listen([&](const nlohmann::json& event) {
    if (wanted(event)) out.push(event.dump());
  });

  boost::beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  // An event stream can run without end, and Beast's default body limit would break it off once
  // enough bytes had passed.
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  co_await http::async_read_header(engine, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  // The parser can be turned into one with a string body only because no body bytes have been
  // parsed yet.
  if (parser.get().result_int() != 200) {
    // A refusal is passed on whole, as the engine wrote it.
    http::response_parser<http::string_body> whole(std::move(parser));
    co_await http::async_read(engine, buffer, whole, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    auto reply = whole.release();
    reply.keep_alive(false);
    std::ostringstream text;
    text << reply;
    co_await write_all(client, text.str());
    co_return;
  }
  if (!co_await write_all(client, chunked_reply_head(parser.get().base()))) co_return;
  // A request for past events gets the kept ones first: Podman's replay has no mark of its end
  // to place them among its own.
  if (request.since_ns || request.until_ns) {
    // With until alone, the replay starts from time zero.
    for (auto& event : log.kept(request.since_ns.value_or(0), request.until_ns)) {
      if (event_included(request.filters, event)) out.push(event.dump());
    }
  }
  // All three must finish before the relay returns. When the engine's stream ends, the writer
  // sends the last chunk and closes both sockets, which also ends the watcher's read. When the
  // client breaks off, the watcher closes both, the engine read fails, and the reader's end()
  // wakes the writer.
  co_await (read_engine(engine, buffer, parser, log, request.docker_only, out) && write_client(engine, client, out) &&
            watch_client(engine, client));
}

}  // namespace pemrow::standin
