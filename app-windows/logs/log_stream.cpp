/*
 * Keeps one container's log flowing into the shared view for as long as its session is current.
 * Each round asks for the log, reads the reply to its end, then inspects the container to learn
 * why it ended: removal ends the task, a stopped container is polled until it runs, and anything
 * else leads to a new request. Calls into the shared state carry the session, and a stale answer
 * ends the task; changes are announced with a notify.
 */
#include "app-windows/logs/log_stream.h"

#include <cctype>

#include "app-windows/pipes/get_json.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"

namespace pemrow::logs {

namespace {

// `name` must be given in lower case, as only the header's own key is folded. The result points
// into the reply and lasts no longer than it.
std::optional<std::string_view> header(const pipes::Reply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(key[i])) == name[i];
    if (same) return std::string_view(value);
  }
  return std::nullopt;
}

enum class Inspected { running, removed, not_running, failed };

struct Inspection {
  Inspected what = Inspected::failed;
  std::string text;
};

// Only a 404 counts as removed; other errors say nothing about the container and give `failed`. A
// reply without a boolean `Running` is taken as not running.
Task<Inspection> inspect(const std::string& pipe, const std::string& id) {
  auto value = co_await pipes::get_json<nlohmann::json>(pipe, "/containers/" + text::percent_encode(id) + "/json");
  if (!value) {
    const Error* http = find_http(value.error());
    if (http && http->status == 404) co_return Inspection{Inspected::removed, short_text(value.error())};
    co_return Inspection{Inspected::failed, {}};
  }
  const auto state = value->find("State");
  if (state != value->end() && state->is_object()) {
    const auto running = state->find("Running");
    if (running != state->end() && running->is_boolean() && running->get<bool>()) co_return Inspection{Inspected::running, {}};
  }
  co_return Inspection{Inspected::not_running, {}};
}

struct Outcome {
  bool stale = false;
  // Tells the caller whether the reply carried anything, which decides if it pauses before
  // reconnecting.
  bool got_bytes = false;
};

// One accepted reply, read to its end.
Task<Outcome> read_stream(pipes::Reply& reply, Logs& logs, std::uint64_t session) {
  const bool multiplexed = is_multiplexed_stream(header(reply, "content-type"));
  // Both live for one reply, so half a header or half a line never runs into the next one.
  FrameDemux frames;
  LineAssembler lines;
  std::string chunk;
  Outcome out;
  for (;;) {
    chunk.clear();
    auto more = co_await pipes::read_more(reply, chunk);
    // An error and a regular end both finish the stream; only the error passes a text on.
    if (!more || !*more) {
      std::optional<std::string> text;
      if (!more) text = long_text(more.error());
      out.stale = logs.stream_ended(session, std::move(text)) == Answer::stale;
      logs.changed.notify();
      co_return out;
    }
    out.got_bytes = true;
    if (multiplexed) {
      frames.feed(chunk, lines);
    } else {
      lines.feed(1, chunk);
    }
    const Applied applied = logs.apply_batch(session, lines.take_batch());
    if (applied == Applied::stale) co_return Outcome{true, true};
    logs.changed.notify();
  }
}

}  // namespace

// The links, the id and the shared pointer are held by value, which keeps them alive while the
// task is suspended.
Task<void> stream_container_logs(StreamLinks links, std::string id, std::shared_ptr<Logs> logs, std::uint64_t session) {
  std::uint32_t attempts = 0;
  for (;;) {
    auto path = logs->request_path(session);
    if (!path) co_return;
    auto reply = co_await pipes::request(links.pipe, "GET", *path);
    if (!reply) {
      const Error* http = find_http(reply.error());
      // Stays empty when the pipe itself failed and no HTTP reply came.
      std::optional<int> status;
      if (http) status = http->status;
      // May raise `attempts`, from which the delay below is worked out.
      const AfterFailure next = logs->request_failed(session, status, long_text(reply.error()), attempts);
      logs->changed.notify();
      if (next == AfterFailure::stop) co_return;
      co_await runtime::sleep_for(retry_delay(attempts));
      continue;
    }
    if (logs->connected(session) == Answer::stale) co_return;
    attempts = 0;
    logs->changed.notify();
    const Outcome outcome = co_await read_stream(*reply, *logs, session);
    if (outcome.stale) co_return;

    Inspection found = co_await inspect(links.pipe, id);
    if (found.what == Inspected::removed) {
      logs->container_removed(session, found.text);
      logs->changed.notify();
      co_return;
    }
    // A failed inspection is treated like a running container: the next log request will meet the
    // same trouble and handle it with its own delays.
    if (found.what == Inspected::running || found.what == Inspected::failed) {
      if (!outcome.got_bytes) co_await runtime::sleep_for(stopped_poll);
      continue;
    }
    if (logs->container_stopped(session) == Answer::stale) co_return;
    logs->changed.notify();
    // The list is asked first and the engine only when the list doesn't hold the container. An
    // empty answer equals neither true nor false, so it falls through to the inspection; a failed
    // one there just waits for another round.
    for (;;) {
      co_await runtime::sleep_for(stopped_poll);
      if (logs->session_alive(session) == Answer::stale) co_return;
      const std::optional<bool> running = links.running_in_list(id);
      if (running == true) break;
      if (running == false) continue;
      found = co_await inspect(links.pipe, id);
      if (found.what == Inspected::running) break;
      if (found.what == Inspected::removed) {
        logs->container_removed(session, found.text);
        logs->changed.notify();
        co_return;
      }
    }
  }
}

}  // namespace pemrow::logs
