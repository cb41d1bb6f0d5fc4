/*
 * Keeps a health record for running containers by calling the engine's healthcheck endpoint on
 * timers. One coroutine lists the running containers and then reads the event stream; both sources
 * spawn a watch, which inspects the container and starts a loop that waits, checks and counts.
 * These coroutines share the maps without a lock, so they must all run on one thread, and the maps
 * may have changed after any co_await. The generation, the change count and the run number tell a
 * resumed coroutine whether it is still wanted. The records are finally written over the health in
 * the engine's list and inspect replies.
 */
#include "standin/health/health_checks.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "standin/events/docker_events.h"
#include "standin/machine/engine_client.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;

namespace {

// Bounds the ping, list and inspect requests; the check itself is bounded by the container's own
// timeout.
constexpr auto inspect_limit = std::chrono::seconds(10);
// Keeps an engine whose event stream ends at once from being asked again in a tight loop.
constexpr auto follow_retry = std::chrono::milliseconds(500);

// Missing, wrongly typed and unparsable input all give an empty string, so callers need only one
// test.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent key gives a static null, so lookups can be nested without testing each level.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it != object.end() ? *it : none;
}

std::optional<HealthClock::time_point> moment(const std::string& rfc3339) {
  auto ns = parse_event_time(rfc3339);
  if (!ns) return std::nullopt;
  return HealthClock::time_point(std::chrono::duration_cast<HealthClock::duration>(std::chrono::nanoseconds(*ns)));
}

// The error goes into `ec`, so a cancelled wait returns normally instead of throwing.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
}

}  // namespace

HealthChecks::HealthChecks(asio::any_io_executor executor, std::filesystem::path engine_socket, EventLog& events)
    : executor_(executor), engine_socket_(std::move(engine_socket)), events_(events) {}

HealthChecks::~HealthChecks() { stop(); }

void HealthChecks::start() {
  // A second start without a stop does nothing, so two followers never run in one generation.
  if (following_) return;
  following_ = true;
  asio::co_spawn(executor_, follow(++generation_), asio::detached);
}

void HealthChecks::stop() {
  following_ = false;
  // Coroutines still under way compare their own generation with this one when they resume, and
  // give up, even if start() has been called again by then.
  ++generation_;
  if (events_stream_) {
    boost::system::error_code ignored;
    // The follower holds its own pointer to the socket, so dropping this one would not end its
    // read; closing does.
    events_stream_->close(ignored);
    events_stream_.reset();
  }
  for (auto& [id, container] : containers_) {
    // Cancelled before the map is cleared, because a loop waiting on the timer shares it and would
    // otherwise sleep out its interval.
    if (container.next) container.next->cancel();
  }
  containers_.clear();
  changes_.clear();
}

std::size_t HealthChecks::checking() const {
  std::size_t count = 0;
  // Stopped containers stay in the map with their last record, so the size of the map would be too
  // high.
  for (const auto& [id, container] : containers_) count += container.checking ? 1 : 0;
  return count;
}

void HealthChecks::add_to_list(nlohmann::json& containers) const {
  if (!containers.is_array()) return;
  for (auto& item : containers) {
    auto found = containers_.find(text(item, "Id"));
    if (found == containers_.end()) continue;
    const HealthRecord& record = found->second.record;
    item["Health"] = {{"Status", record.status}, {"FailingStreak", record.failing_streak}};
  }
}

void HealthChecks::add_to_inspect(nlohmann::json& inspect) const {
  // Looked up by the Id in the body, so it does not matter by which name the container was
  // inspected.
  auto found = containers_.find(text(inspect, "Id"));
  if (found == containers_.end() || !inspect.contains("State") || !inspect["State"].is_object()) return;
  inspect["State"]["Health"] = health_json(found->second.record);
}

asio::awaitable<void> HealthChecks::follow(std::uint64_t generation) {
  // Only Podman leaves its checks to others.
  auto podman = co_await engine_request(engine_socket_, "GET", "/v4.0.0/libpod/_ping", {}, inspect_limit);
  // An engine that does not answer this Podman path with 200 is not followed in this generation;
  // stop() and then start() ask again.
  if (!current(generation) || !podman || podman->status != 200) co_return;
  while (current(generation)) {
    // The events from a moment before the list: a container started in between is in one or
    // the other (and a start seen twice is checked once).
    auto since = std::chrono::system_clock::now() - std::chrono::seconds(1);
    // Listed anew each time the stream ends, to find containers started while nobody was
    // listening.
    auto running = co_await engine_request(engine_socket_, "GET", "/containers/json", {}, inspect_limit);
    if (!current(generation)) co_return;
    if (running && running->status == 200) {
      auto list = nlohmann::json::parse(running->body, nullptr, false);
      if (list.is_array()) {
        for (const auto& item : list) {
          std::string id = text(item, "Id");
          if (!id.empty()) asio::co_spawn(executor_, watch(id, generation), asio::detached);
        }
      }
    }
    // Shared with events_stream_, so stop() can close the socket while this coroutine is reading
    // from it.
    auto stream = std::make_shared<asio::local::stream_protocol::socket>(executor_);
    events_stream_ = stream;
    // The filter is the percent-encoded {"type":["container"]}. `since` is cut to whole seconds,
    // which only widens the overlap: 99.9 is sent as 99.
    std::string target = fmt::format(
        "/events?since={}&filters=%7B%22type%22%3A%5B%22container%22%5D%7D",
        std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count());
    co_await engine_lines(*stream, engine_socket_, target,
                          [this, generation](std::string_view line) { on_event(line, generation); });
    if (!current(generation)) co_return;
    co_await sleep_for(follow_retry);
  }
}

void HealthChecks::on_event(std::string_view line, std::uint64_t generation) {
  if (!current(generation)) return;
  // Parsing without exceptions turns a bad line into a discarded value, whose Type reads as empty,
  // so the line is dropped.
  auto event = nlohmann::json::parse(line, nullptr, false);
  if (text(event, "Type") != "container") return;
  std::string action = text(event, "Action");
  std::string id = text(member(event, "Actor"), "ID");
  if (id.empty()) return;
  if (action == "start") {
    // Counted before the watch is spawned, so the new watch sees its own count and any earlier one
    // finds that it is out of date.
    ++changes_[id];
    asio::co_spawn(executor_, watch(id, generation), asio::detached);
  } else if (action == "die" || action == "died" || action == "stop") {
    // Without this count, an inspect requested before the end could still answer "running" and
    // start the checks again.
    ++changes_[id];
    end_checks(id);
  } else if (action == "remove" || action == "destroy") {
    // Ends the checks first: erasing alone would leave the loop waiting on the timer it shares.
    end_checks(id);
    containers_.erase(id);
    changes_.erase(id);
  }
}

// The flag is what ends the loop; the cancel only wakes it early. The record stays, so a stopped
// container still shows its last health.
void HealthChecks::end_checks(const std::string& id) {
  auto found = containers_.find(id);
  if (found == containers_.end()) return;
  found->second.checking = false;
  if (found->second.next) found->second.next->cancel();
}

asio::awaitable<void> HealthChecks::watch(std::string id, std::uint64_t generation) {
  // For example, a start makes the count 1 and this watch remembers 1; if a "die" makes it 2
  // during the inspect, the reply is ignored.
  std::uint64_t seen = changes_[id];
  auto reply = co_await engine_request(engine_socket_, "GET", "/containers/" + id + "/json", {}, inspect_limit);
  // A later event of the container decides in place of this one.
  if (!current(generation) || changes_[id] != seen || !reply || reply->status != 200) co_return;
  auto inspect = nlohmann::json::parse(reply->body, nullptr, false);
  auto config = health_config(inspect);
  const auto& state = member(inspect, "State");
  auto started_at = moment(text(state, "StartedAt"));
  if (!config || !started_at || !member(state, "Running").is_boolean() || !member(state, "Running").get<bool>()) co_return;

  auto& container = containers_[id];
  // The list and the start event may both report one start. The same StartedAt means the loop
  // already runs; a restart has a new one and goes on.
  if (container.checking && container.started_at == *started_at) co_return;
  container.config = *config;
  container.started_at = *started_at;
  container.image = text(member(inspect, "Config"), "Image");
  container.name = text(inspect, "Name");
  // Inspect gives "/web"; the slash is dropped for the name put into the health events.
  if (container.name.starts_with('/')) container.name.erase(0, 1);
  container.labels.clear();
  const auto& labels = member(member(inspect, "Config"), "Labels");
  if (labels.is_object()) {
    for (const auto& [key, value] : labels.items()) {
      if (value.is_string()) container.labels[key] = value.get<std::string>();
    }
  }
  restart_health(container.record);
  // A loop left from an earlier start holds the old number, so it ends when it next looks.
  // Cancelling its timer makes that happen now, and the new loop gets a timer of its own.
  container.run = ++next_run_;
  container.checking = true;
  if (container.next) container.next->cancel();
  container.next = std::make_shared<asio::steady_timer>(executor_);
  asio::co_spawn(executor_, check_loop(id, container.run, generation), asio::detached);
}

asio::awaitable<void> HealthChecks::check_loop(std::string id, std::uint64_t run, std::uint64_t generation) {
  // Looks the container up again each time, because an event or stop() may have erased it during a
  // wait; a pointer from before a co_await must not be used after it.
  auto ours = [&]() -> Container* {
    auto found = containers_.find(id);
    if (!current(generation) || found == containers_.end() || found->second.run != run || !found->second.checking) {
      return nullptr;
    }
    return &found->second;
  };
  while (Container* container = ours()) {
    // Docker's schedule: the first check one interval after the start, each next one an
    // interval after the last ended.
    auto next = container->next;
    // The interval runs from the end of the last check: at 30s, with checks that take 5s, they
    // begin 35s apart. `next` is a shared copy, so the timer outlives the container's removal.
    next->expires_after(container->config.interval);
    boost::system::error_code ec;
    co_await next->async_wait(asio::redirect_error(use_awaitable, ec));
    if (!(container = ours())) co_return;
    // Copied because run_check keeps a reference to it across its waits, during which the
    // container may be erased.
    HealthConfig config = container->config;
    auto result = co_await run_check(id, config);
    if (!(container = ours())) co_return;
    if (!result) co_return;
    // Only a change of status is published: a streak going from 1 to 2 with three retries sends
    // nothing.
    if (count_health_result(container->record, std::move(*result), config, container->started_at)) {
      events_.publish(container_event("health_status: " + container->record.status, id, container->image,
                                      container->name, container->labels, now_ns()));
    }
  }
}

asio::awaitable<std::optional<HealthResult>> HealthChecks::run_check(const std::string& id, const HealthConfig& config) {
  // The system clock gives the times that are recorded, the steady clock measures the elapsed
  // time, so setting the clock cannot turn a failure into a timeout.
  auto start = HealthClock::now();
  auto began = std::chrono::steady_clock::now();
  auto reply = co_await engine_request(engine_socket_, "GET", "/v4.0.0/libpod/containers/" + id + "/healthcheck", {},
                                       config.timeout);
  auto end = HealthClock::now();
  if (!reply) {
    // Elapsed time tells the two failures apart: no reply after the full 30s is a timeout, a
    // connection refused at once keeps its own error text. Both count as failed checks.
    if (std::chrono::steady_clock::now() - began >= config.timeout) co_return timed_out_result(start, end, config.timeout);
    co_return HealthResult{start, end, -1, short_text(reply.error())};
  }
  // Stopped or gone between its event and this check: its events end the checking.
  if (reply->status == 404 || reply->status == 409) co_return std::nullopt;
  auto body = nlohmann::json::parse(reply->body, nullptr, false);
  // Any other refusal is a failed check with exit code -1, with the engine's message as its
  // output, or the raw body when there is none.
  if (reply->status != 200) {
    std::string message = text(body, "message");
    co_return HealthResult{start, end, -1, message.empty() ? reply->body : message};
  }
  // The verdict alone gives 0 or 1; a reply of 200 that cannot be read counts as 1.
  HealthResult result{start, end, text(body, "Status") == "healthy" ? 0 : 1, {}};
  // The check's own exit code and output are in the engine's log of it.
  auto inspected = co_await engine_request(engine_socket_, "GET", "/containers/" + id + "/json", {}, inspect_limit);
  if (!inspected || inspected->status != 200) co_return result;
  const auto& log = member(member(member(nlohmann::json::parse(inspected->body, nullptr, false), "State"), "Health"), "Log");
  if (!log.is_array() || log.empty()) co_return result;
  const auto& last = log.back();
  auto logged_start = moment(text(last, "Start"));
  auto logged_end = moment(text(last, "End"));
  if (!logged_start || !logged_end || *logged_start < start || !member(last, "ExitCode").is_number_integer()) {
    co_return result;
  }
  // The engine's exit code stands only where it agrees with the engine's verdict.
  std::int64_t exit_code = member(last, "ExitCode").get<std::int64_t>();
  if ((exit_code == 0) != (result.exit_code == 0)) co_return result;
  co_return HealthResult{*logged_start, *logged_end, exit_code, text(last, "Output")};
}

}  // namespace pemrow::standin
