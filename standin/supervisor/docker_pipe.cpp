/*
 * Accepts connections on a local socket, reads one request from each, and either answers it or
 * passes it to the container engine's socket. For each connection, serve reads the head, picks a
 * route, applies a fault rule if one matches, and hands over to one of three handlers. Replies
 * from the engine are either streamed through by relay and pump, or collected by relay_whole when
 * their content has to change. The serving coroutine owns its connection and DockerPipe keeps weak
 * references, so that close can end those still running. The optional budget passed along limits
 * how many reply bytes reach the client.
 */
#include "standin/supervisor/docker_pipe.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <charconv>
#include <sstream>
#include <type_traits>

#include "core/text/percent_encode.h"
#include "standin/faults/fault_rules.h"
#include "standin/files/container_files.h"
#include "standin/machine/engine_client.h"
#include "standin/proxy/engine_normalise.h"
#include "standin/shares/share_routes.h"
#include "standin/supervisor/container_list_runs.h"
#include "standin/supervisor/docker_route.h"
#include "standin/supervisor/event_stream.h"
#include "standin/supervisor/json_lines_relay.h"
#include "standin/supervisor/network_requests.h"
#include "standin/supervisor/peer_check.h"
#include "standin/supervisor/pemrow_endpoints.h"
#include "standin/supervisor/pipe_listener.h"

namespace pemrow::standin {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto head_time_limit = std::chrono::seconds(30);
// Bodies of create and network requests are held in memory whole, so their announced length is
// capped at 16 MiB before anything is allocated.
constexpr std::size_t max_create_body = 16 * 1024 * 1024;

// Either header is enough. Connection may be a list in any case, such as "keep-alive, Upgrade", so
// it is lowered and searched for the word.
bool is_upgrade(std::string_view head) {
  if (header_value(head, "Upgrade")) return true;
  auto connection = header_value(head, "Connection");
  if (!connection) return false;
  std::string lower = *connection;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("upgrade") != std::string::npos;
}

// One request per relayed connection: the engine closes after its reply, so a client that keeps
// its connection cannot send a second request past the supervisor's rewrites and endpoints. An
// upgraded stream keeps its connection, as it must.
std::string one_request_head(const std::string& head) {
  return is_upgrade(head) ? head : with_header(head, "Connection", "close");
}

// Copies one direction of a relayed connection. The engine's end of its reply ends the whole
// connection; the client's end of its request is passed on as a half-close, which upgraded
// streams use to say that input has ended.
asio::awaitable<void> pump(Stream& from, Stream& to, bool from_engine, std::optional<std::uint64_t> budget,
                           DockerPipe::Connection& connection) {
  // Lives in the coroutine frame, so each relayed connection holds two of these, one for each
  // direction.
  std::array<char, 64 * 1024> buffer;
  std::uint64_t sent = 0;
  while (true) {
    boost::system::error_code ec;
    std::size_t n = co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::eof && !from_engine) {
        boost::system::error_code ignored;
        to.shutdown(Stream::shutdown_send, ignored);
        co_return;
      }
      connection.close();
      co_return;
    }
    // Trims the last piece to what the budget still allows: with a budget of 100 and 60 already
    // sent, a read of 64 bytes passes on 40, and the check after the write then closes the
    // connection. A budget of 0 closes at the first read without sending anything.
    if (budget && sent + n >= *budget) n = static_cast<std::size_t>(*budget - sent);
    boost::system::error_code write_error;
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::redirect_error(use_awaitable, write_error));
    if (write_error) {
      // An engine that stops reading the request may have refused it before its body (an archive
      // for a container that is gone): its reply is still to be passed on, and its end ends the
      // connection. Closed here, the reply would be lost to the client as a broken pipe.
      if (!from_engine) co_return;
      // The client has gone, so closing both sockets also ends the pump that is waiting on its
      // side.
      connection.close();
      co_return;
    }
    sent += n;
    if (budget && sent >= *budget) {
      connection.close();
      co_return;
    }
  }
}

// False means the client has already been given a 502, so callers just return and must not write a
// second reply.
asio::awaitable<bool> connect_engine(DockerPipe::Connection& connection, SupervisorContext& context) {
  boost::system::error_code ec;
  co_await connection.engine.async_connect(
      asio::local::stream_protocol::endpoint(context.machine.engine_socket().string()),
      asio::redirect_error(use_awaitable, ec));
  if (ec) {
    co_await write_all(connection.client,
                       message_reply(502, fmt::format("the engine does not answer: {}", ec.message())));
    co_return false;
  }
  co_return true;
}

// Relays the request and its reply unchanged, except that the reply's content type may be set.
asio::awaitable<void> relay(DockerPipe::Connection& connection, SupervisorContext& context, const Head& head,
                            std::optional<std::string> content_type, std::optional<std::uint64_t> budget) {
  if (!co_await connect_engine(connection, context)) co_return;
  // The leftover is what arrived together with the head, usually the start of the body; the pumps
  // read just what comes after it, so it has to be sent here.
  if (!co_await write_all(connection.engine, one_request_head(head.head) + head.leftover)) co_return connection.close();
  if (content_type) {
    auto reply = co_await read_head(connection.engine, max_head_bytes, std::chrono::minutes(10));
    auto* reply_head = std::get_if<Head>(&reply);
    // No complete head came from the engine, and nothing has been sent to the client yet, so the
    // connection is simply closed.
    if (!reply_head) co_return connection.close();
    // An error reply is not in the format the caller names, so it keeps the type the engine gave
    // it.
    std::string rewritten = response_status(reply_head->head) == 200
                                ? with_header(reply_head->head, "Content-Type", *content_type)
                                : reply_head->head;
    if (!co_await write_all(connection.client, rewritten + reply_head->leftover)) co_return connection.close();
  }
  // Waits for both directions. When the engine ends its reply, its pump closes both sockets, which
  // makes the other pump's pending read fail and return. A client that ends its input finishes
  // just its own pump, and the reply goes on.
  co_await (pump(connection.client, connection.engine, false, std::nullopt, connection) &&
            pump(connection.engine, connection.client, true, budget, connection));
  connection.close();
}

// Sends `request` (head and body), reads the whole reply and passes it on after `change` has had
// its say (a change that needs the engine again is a coroutine); a `budget` cuts what is passed on.
template <class Change>
asio::awaitable<void> relay_whole(DockerPipe::Connection& connection, SupervisorContext& context, std::string request,
                                  Change change, std::optional<std::uint64_t> budget = std::nullopt) {
  if (!co_await connect_engine(connection, context)) co_return;
  if (!co_await write_all(connection.engine, std::move(request))) co_return connection.close();
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Replaces the parser's smaller default limit. A reply above 256 MiB is a read error, and the
  // connection closes without any of it being passed on.
  parser.body_limit(256 * 1024 * 1024);
  boost::system::error_code ec;
  co_await http::async_read(connection.engine, buffer, parser, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return connection.close();
  http::response<http::string_body> reply = parser.release();
  // Chosen at compile time from what the change returns, so plain functions and coroutines share
  // this one path.
  if constexpr (std::is_void_v<std::invoke_result_t<Change, http::response<http::string_body>&>>) {
    change(reply);
  } else {
    co_await change(reply);
  }
  // The parser has already joined any chunks and the change may have altered the length, so the
  // old framing no longer fits. prepare_payload sets a Content-Length that matches the new body.
  reply.erase(http::field::transfer_encoding);
  reply.keep_alive(false);
  reply.prepare_payload();
  std::ostringstream text;
  text << reply;
  std::string bytes = text.str();
  // Cuts the serialised reply, head included, while Content-Length still names the full body, so
  // the client sees a reply that breaks off.
  if (budget && bytes.size() > *budget) bytes.resize(static_cast<std::size_t>(*budget));
  co_await write_all(connection.client, std::move(bytes));
  connection.close();
}

// The whole body of a request that announces its length; none when it has no length, is larger
// than `limit` or ends early.
asio::awaitable<std::optional<std::string>> read_body(Stream& client, const Head& head, std::size_t limit) {
  auto length_text = header_value(head.head, "Content-Length");
  // With a Transfer-Encoding the length would not describe the bytes that follow, so such a
  // request counts as having no announced length.
  if (!length_text || header_value(head.head, "Transfer-Encoding")) co_return std::nullopt;
  std::size_t length = 0;
  auto [end, ec] = std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
  // The whole header value must be a number: "12abc" stops before its end and is refused, as is a
  // value that overflows.
  if (ec != std::errc() || end != length_text->data() + length_text->size() || length > limit) co_return std::nullopt;
  std::string body = head.leftover;
  // More bytes than announced have already arrived, so the surplus cannot be part of this body.
  if (body.size() > length) co_return std::nullopt;
  std::size_t have = body.size();
  body.resize(length);
  boost::system::error_code error;
  // Reads just the missing part: with a length of 10 and 4 bytes left over from the head, it waits
  // for 6 more.
  co_await asio::async_read(client, asio::buffer(body.data() + have, length - have), asio::redirect_error(use_awaitable, error));
  if (error) co_return std::nullopt;
  co_return body;
}

// POST /containers/create: mirrored folders are bound through their copies, the container waits
// for its stop signal as under Docker, and it is named among each folder's containers once the
// engine made it. A `budget` cuts the reply as it cuts every relayed reply.
asio::awaitable<void> relay_create(DockerPipe::Connection& connection, SupervisorContext& context, const Head& head,
                                   const std::string& target, std::optional<std::uint64_t> budget) {
  boost::system::error_code ec_ignored;
  auto body_text = co_await read_body(connection.client, head, max_create_body);
  // Parsing without exceptions gives a discarded value for bad JSON. That is no object either, so
  // a missing, malformed or non-object body ends in the same 400.
  auto body = body_text ? nlohmann::json::parse(*body_text, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!body_text || !body.is_object()) {
    co_await write_all(connection.client, message_reply(400, "a container create needs a JSON object body of announced length"));
    co_return connection.close();
  }
  docker_stop_timeout(body);
  auto prepared = context.shares.prepare_create(std::move(body));
  asio::steady_timer wait(co_await asio::this_coro::executor);
  // The create is held back until the copies are there, because the engine is about to bind them.
  // Asks again every 20 milliseconds, and a failed copy ends the wait with a 500 before the engine
  // has heard of the container.
  while (!context.shares.copied(prepared.shares)) {
    if (auto failure = context.shares.copy_failure(prepared.shares)) {
      co_await write_all(connection.client, message_reply(500, *failure));
      co_return connection.close();
    }
    wait.expires_after(std::chrono::milliseconds(20));
    co_await wait.async_wait(asio::redirect_error(use_awaitable, ec_ignored));
  }
  std::string sent_body = prepared.body.dump();
  // The body was parsed and written out again, so its length has to be announced anew: { "a": 1 }
  // comes in as 10 bytes and goes out as 7 even if no member changed.
  std::string sent_head = with_header(with_header(head.head, "Content-Length", std::to_string(sent_body.size())), "Connection", "close");
  co_await relay_whole(connection, context, sent_head + sent_body, [&](http::response<http::string_body>& reply) {
    // Nothing is recorded unless the engine reports the container as created. The lambda refers to
    // locals of this coroutine, which stay valid because relay_whole is awaited.
    if (reply.result_int() != 201 || prepared.shares.empty()) return;
    nlohmann::json created = nlohmann::json::parse(reply.body(), nullptr, false);
    std::string name = query_parameter(target, "name").value_or("");
    if (name.empty() && created.is_object() && created.contains("Id") && created["Id"].is_string()) {
      // Without a name in the request, the first 12 characters of the id stand in, the short form
      // that Docker tools show.
      name = created["Id"].get<std::string>().substr(0, 12);
    }
    if (!name.empty()) context.shares.container_created(prepared.shares, name);
  }, budget);
}

// A network change: relayed whole, and told on the events streams once the engine made it.
asio::awaitable<void> relay_network_change(DockerPipe::Connection& connection, SupervisorContext& context,
                                           const Head& head, std::string action, std::string network,
                                           std::optional<std::uint64_t> budget) {
  // A chunked body is rare on this API: such a request passes as it is, untold.
  if (header_value(head.head, "Transfer-Encoding")) co_return co_await relay(connection, context, head, std::nullopt, budget);
  std::string body;
  // A change may come without a body, as a removal does; just bytes that no header announced are
  // refused.
  if (header_value(head.head, "Content-Length")) {
    auto read = co_await read_body(connection.client, head, max_create_body);
    if (!read) {
      co_await write_all(connection.client, message_reply(400, "a network request needs a body of announced length"));
      co_return connection.close();
    }
    body = std::move(*read);
  } else if (!head.leftover.empty()) {
    co_await write_all(connection.client, message_reply(400, "a network request needs a body of announced length"));
    co_return connection.close();
  }
  // Must run before the request is sent, since the state before the change can no longer be asked
  // for once the engine has made it.
  auto change = co_await look_before(context.machine.engine_socket(), std::move(action), std::move(network), body,
                                     context.events);
  std::string sent_head = with_header(one_request_head(head.head), "Content-Length", std::to_string(body.size()));
  co_await relay_whole(connection, context, sent_head + body, [&](http::response<http::string_body>& reply) -> asio::awaitable<void> {
    // A Docker engine tells of its own networks.
    if (reply.find("Libpod-Api-Version") == reply.end()) {
      // This path skips tell_network_change, so a mark set beforehand has to be ended here.
      if (change.mark) context.events.end_mark(*change.mark, now_ns());
      co_return;
    }
    co_await tell_network_change(context.machine.engine_socket(), change, reply.result_int(), reply.body(), body,
                                 context.events);
  }, budget);
}

// Replies other than 200 and bodies that are not JSON pass through untouched, so the engine's own
// error text reaches the client.
void change_json_body(http::response<http::string_body>& reply, void (*change)(nlohmann::json&)) {
  if (reply.result_int() != 200) return;
  auto body = nlohmann::json::parse(reply.body(), nullptr, false);
  if (body.is_discarded()) return;
  change(body);
  reply.body() = body.dump();
}

// The container's own stop timeout, as the engine keeps it; none when it cannot tell.
asio::awaitable<std::optional<int>> container_stop_timeout(SupervisorContext& context, const std::string& id) {
  auto inspect = co_await engine_request(context.machine.engine_socket(), "GET",
                                         fmt::format("/containers/{}/json", text::percent_encode(id)), {}, std::chrono::seconds(10));
  if (!inspect || inspect->status != 200) co_return std::nullopt;
  auto doc = nlohmann::json::parse(inspect->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("Config") || !doc["Config"].is_object()) co_return std::nullopt;
  auto timeout = doc["Config"].find("StopTimeout");
  // A missing or non-integer value counts as unknown, and the caller then leaves the request as
  // the client sent it.
  if (timeout == doc["Config"].end() || !timeout->is_number_integer()) co_return std::nullopt;
  co_return timeout->get<int>();
}

// False also when the engine cannot be asked or the document lacks Config, so callers treat an
// unknown container as one without a terminal.
asio::awaitable<bool> container_has_terminal(SupervisorContext& context, const std::string& id) {
  auto inspect = co_await engine_request(context.machine.engine_socket(), "GET", fmt::format("/containers/{}/json", id),
                                         {}, std::chrono::seconds(10));
  if (!inspect || inspect->status != 200) co_return false;
  auto doc = nlohmann::json::parse(inspect->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("Config") || !doc["Config"].is_object()) co_return false;
  co_return doc["Config"].value("Tty", false);
}

// The request's head and line; none once a head that is too large, too slow or malformed has been
// refused.
asio::awaitable<std::optional<std::pair<Head, RequestLine>>> read_request(Stream& client) {
  auto read = co_await read_head(client, max_head_bytes, head_time_limit);
  // Other failures get no reply: the result is none and serve closes the connection.
  if (auto* failure = std::get_if<HeadFailure>(&read)) {
    if (*failure == HeadFailure::too_large) co_await refuse_and_close(client, message_reply(431, "request head too large"));
    if (*failure == HeadFailure::too_slow) co_await refuse_and_close(client, message_reply(408, "request head not received in time"));
    co_return std::nullopt;
  }
  auto request = parse_request_head(std::get<Head>(read).head);
  if (!request) {
    co_await refuse_and_close(client, message_reply(400, "malformed request"));
    co_return std::nullopt;
  }
  co_return std::pair{std::move(std::get<Head>(read)), std::move(*request)};
}

// Holds the request as a test run's fault rule for it says. None once the rule has answered it;
// else how many bytes of the reply are passed on before the connection is cut (none: all).
asio::awaitable<std::optional<std::optional<std::uint64_t>>> held_by_fault(Stream& client, const std::filesystem::path& rules,
                                                                             const RequestLine& request, const std::string& path) {
  auto fault = find_fault(rules, "docker", request.method, path, request.target);
  // An empty inner optional inside a filled outer one: no rule matched, so serve goes on and
  // passes the whole reply. Returning std::nullopt here would mean "already answered" and end the
  // request.
  if (!fault) co_return std::optional<std::uint64_t>{};
  // The delay comes first, so a rule with both a delay and a status answers late, and a rule with
  // just a delay lets the request go on afterwards.
  if (fault->delay_ms > 0) {
    asio::steady_timer delay(co_await asio::this_coro::executor, std::chrono::milliseconds(fault->delay_ms));
    boost::system::error_code ec;
    co_await delay.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  if (fault->status) {
    co_await write_all(client, message_reply(*fault->status, fault->message));
    co_return std::nullopt;
  }
  co_return fault->cut_after_bytes;
}

// The supervisor's own /pemrow/ endpoints.
asio::awaitable<void> answer_own_endpoint(Stream& client, SupervisorContext& context, const DockerRoute& route,
                                          const std::string& target, std::optional<std::uint64_t> budget) {
  using Kind = DockerRoute::Kind;
  switch (route.kind) {
    case Kind::method_not_allowed:
      co_await write_all(client, message_reply(405, "method not allowed"));
      break;
    case Kind::info: {
      std::string reply = json_reply(200, pemrow_info(context.root, context.root / "engine" / "storage"));
      // std::min keeps resize from padding: a 300 byte reply with a budget of 1000 stays at 300
      // bytes.
      if (budget) reply.resize(std::min<std::size_t>(reply.size(), *budget));
      co_await write_all(client, std::move(reply));
      break;
    }
    case Kind::stats:
      if (auto interval = stats_interval(target)) {
        co_await stream_stats(client, context, *interval, budget);
      } else {
        co_await write_all(client, message_reply(400, "interval must be a whole number of seconds from 1 to 60"));
      }
      break;
    case Kind::shares:
      if (auto shares = shares_route(context.shares, route.path)) {
        co_await write_all(client, json_reply(shares->status, shares->body));
      } else {
        co_await write_all(client, message_reply(404, "page not found"));
      }
      break;
    case Kind::files: {
      auto reply = co_await container_files(context.machine.engine_socket(), route.container, target);
      co_await write_all(client, json_reply(reply.status, reply.body));
      break;
    }
    default:
      co_await write_all(client, message_reply(404, "page not found"));
      break;
  }
}

// Passes the request to the engine, bringing what `match` names of the reply into the Docker form.
asio::awaitable<void> relay_to_engine(DockerPipe::Connection& connection, SupervisorContext& context, const Head& head,
                                      const RequestLine& request, const RouteMatch& match,
                                      std::optional<std::uint64_t> budget) {
  // Cases that must see the complete JSON use relay_whole, while open-ended streams and replies
  // that need no change are passed on as they arrive. A case that breaks off early leaves the
  // closing to serve.
  switch (match.kind) {
    case Normalisation::disk_usage:
      co_await relay_whole(connection, context, one_request_head(head.head) + head.leftover,
                           [](auto& reply) { change_json_body(reply, add_disk_usage_totals); });
      break;
    case Normalisation::image_prune:
      co_await relay_whole(connection, context, one_request_head(head.head) + head.leftover,
                           [](auto& reply) { change_json_body(reply, prefix_deleted_image_ids); });
      break;
    case Normalisation::container_list:
      co_await relay_whole(connection, context, one_request_head(head.head) + head.leftover, [&](auto& reply) -> asio::awaitable<void> {
        // Podman puts this header on its replies. Without it the engine is a Docker one, whose
        // list already has the wanted form.
        if (reply.find("Libpod-Api-Version") == reply.end() || reply.result_int() != 200) co_return;
        auto containers = nlohmann::json::parse(reply.body(), nullptr, false);
        if (containers.is_discarded()) co_return;
        name_default_network_bridge(containers);
        context.shares.name_host_folders(containers);
        // Makes engine requests of its own while the client waits. The list reply has been read
        // whole by then, and the document is written back once, after the last addition.
        co_await add_container_runs(context, containers);
        context.health.add_to_list(containers);
        reply.body() = containers.dump();
      });
      break;
    case Normalisation::container_inspect:
      co_await relay_whole(connection, context, one_request_head(head.head) + head.leftover, [&](auto& reply) {
        if (reply.result_int() != 200) return;
        auto inspect = nlohmann::json::parse(reply.body(), nullptr, false);
        if (inspect.is_discarded()) return;
        // The ulimit names and the health figures are for Podman's replies, while host folders are
        // named for both engines because the supervisor itself replaced them at create.
        if (reply.find("Libpod-Api-Version") != reply.end()) {
          docker_ulimit_names(inspect);
          context.health.add_to_inspect(inspect);
        }
        context.shares.name_host_folders(inspect);
        reply.body() = inspect.dump();
      });
      break;
    case Normalisation::container_create:
      co_await relay_create(connection, context, head, request.target, budget);
      break;
    case Normalisation::container_remove:
      // Killed at once (a stop with no wait), as Docker's forced removal kills it; the engine's
      // answer for a container that is not running or not there comes with the removal itself.
      if (removes_by_force(request.target)) {
        (void)co_await engine_request(context.machine.engine_socket(), "POST",
                                      fmt::format("/v4.0.0/libpod/containers/{}/stop?timeout=0", text::percent_encode(match.id)), {},
                                      std::chrono::minutes(1));
      }
      // Sent whatever came of the stop, so the client gets the engine's own answer to the removal.
      co_await relay(connection, context, head, std::nullopt, budget);
      break;
    case Normalisation::container_restart: {
      Head sent = head;
      // A "t" given by the client stands. Otherwise the container's own stop timeout is filled in,
      // and if that cannot be read the request goes out as it came.
      if (!query_parameter(request.target, "t")) {
        if (auto timeout = co_await container_stop_timeout(context, match.id)) {
          sent.head = with_query_parameter(head.head, "t", std::to_string(*timeout));
        }
      }
      co_await relay(connection, context, sent, std::nullopt, budget);
      break;
    }
    case Normalisation::container_stats:
      if (!co_await connect_engine(connection, context)) break;
      if (!co_await write_all(connection.engine, one_request_head(head.head) + head.leftover)) break;
      // The statistics may stream without end, so they are renamed line by line instead of being
      // collected first.
      co_await relay_json_lines(connection.engine, connection.client, name_stats_container);
      break;
    case Normalisation::exec_inspect:
      co_await relay_whole(connection, context, one_request_head(head.head) + head.leftover, [&](auto& reply) {
        // Changes the reply just when the helper returns a body; the content type is set with it,
        // since the new body is JSON whatever the engine had sent.
        if (auto body = docker_missing_exec_body(reply.result_int(), reply.body(), match.id)) {
          reply.body() = *body;
          reply.set(http::field::content_type, "application/json");
        }
      });
      break;
    case Normalisation::logs: {
      // Asked before the relay starts, because the type depends on the container: with a terminal
      // the log is a raw stream, without one it is split into frames for stdout and stderr.
      bool tty = co_await container_has_terminal(context, match.id);
      co_await relay(connection, context, head, std::string(logs_content_type(tty)), budget);
      break;
    }
    case Normalisation::events: {
      auto asked = event_request(request.target);
      // A request that event_request cannot take, or one with a budget, goes through the plain
      // relay, where pump counts the bytes and makes the cut.
      if (!asked || budget) {
        co_await relay(connection, context, head, std::nullopt, budget);
        break;
      }
      if (!co_await connect_engine(connection, context)) break;
      std::string sent = engine_events_head(one_request_head(head.head), request.target, *asked);
      if (!co_await write_all(connection.engine, sent + head.leftover)) break;
      co_await relay_events(connection.engine, connection.client, context.events, std::move(*asked));
      break;
    }
    case Normalisation::none:
      co_await relay(connection, context, head, std::nullopt, budget);
      break;
  }
}

}  // namespace

// Closing makes pending reads and writes on either socket finish with an error, which is how the
// coroutines using them come to an end. Errors are ignored, so it may be called again on a
// connection that is already closed, as serve does after relay.
void DockerPipe::Connection::close() {
  boost::system::error_code ignored;
  client.close(ignored);
  engine.close(ignored);
}

DockerPipe::DockerPipe(asio::any_io_executor executor, std::string pipe_path, SupervisorContext& context)
    : executor_(executor), pipe_path_(std::move(pipe_path)), context_(context) {}

DockerPipe::~DockerPipe() { close(); }

Status DockerPipe::open() {
  // Opening twice is harmless: a second accept loop on the same path is never started.
  if (acceptor_) return {};
  auto acceptor = listen_shared(executor_, pipe_path_);
  if (!acceptor) return fail(acceptor.error());
  acceptor_ = std::move(*acceptor);
  // The loop gets its own reference to the acceptor, so the object outlives a close that happens
  // while an accept is pending.
  asio::co_spawn(executor_, accept_loop(acceptor_), asio::detached);
  return {};
}

// Stops new connections first, then closes those whose coroutine still runs; an expired reference
// means that connection has already ended.
void DockerPipe::close() {
  stop_listening(acceptor_, pipe_path_);
  for (auto& weak : connections_) {
    if (auto connection = weak.lock()) connection->close();
  }
  connections_.clear();
}

asio::awaitable<void> DockerPipe::accept_loop(std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor) {
  while (acceptor->is_open()) {
    auto connection = std::make_shared<Connection>(executor_);
    boost::system::error_code ec;
    co_await acceptor->async_accept(connection->client, asio::redirect_error(use_awaitable, ec));
    // Checked before any other use of the result: an aborted accept or a closed acceptor means the
    // pipe was closed, so the loop must end. Other errors concern one attempt, and the loop goes
    // on.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) continue;
    // Checked before a single byte is read, so another user's process never reaches the engine or
    // the endpoints.
    if (!peer_is_current_user(connection->client)) {
      connection->close();
      continue;
    }
    // Finished connections are swept out at each new one, which keeps the list from growing with
    // the number of requests served.
    connections_.remove_if([](const auto& weak) { return weak.expired(); });
    connections_.push_back(connection);
    asio::co_spawn(executor_, serve(connection), asio::detached);
  }
}

// The shared pointer parameter keeps both sockets alive for as long as the request is being
// handled.
asio::awaitable<void> DockerPipe::serve(std::shared_ptr<Connection> connection) {
  auto read = co_await read_request(connection->client);
  if (!read) co_return connection->close();
  // References into `read`, which has to stay in this frame until the handlers below are done.
  const auto& [head, request] = *read;
  DockerRoute route = route_of(request);
  // Applied before routing, so a rule can hold the supervisor's own endpoints as well as requests
  // for the engine.
  auto fault = co_await held_by_fault(connection->client, context_.faults, request, route.path);
  if (!fault) co_return connection->close();
  const std::optional<std::uint64_t> budget = *fault;

  switch (route.kind) {
    case DockerRoute::Kind::network_change:
      co_await relay_network_change(*connection, context_, head, route.network_action, route.network, budget);
      break;
    case DockerRoute::Kind::engine:
      co_await relay_to_engine(*connection, context_, head, request, route.engine, budget);
      break;
    default:
      co_await answer_own_endpoint(connection->client, context_, route, request.target, budget);
      break;
  }
  // Reached by every route, including those that wrote an error and returned without closing.
  connection->close();
}

}  // namespace pemrow::standin
