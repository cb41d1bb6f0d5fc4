/*
 * Talks to the engine over its API socket to end the running containers and to start them again
 * later. The stop path notes which containers to resume, sends all stops at once, kills what is
 * left, then waits for the monitor processes. The start path merges that resume list with the
 * `always` containers and returns the ones held back. The list can be kept in a file between the
 * two. When the API cannot be used, a `podman` child process does the stopping instead. Requests
 * are coroutines, so other work on the executor goes on while they wait.
 */
#include "standin/machine/machine_containers.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "standin/config/config_toml.h"
#include "standin/machine/daemon_child.h"
#include "standin/machine/engine_client.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

// `filters={"restart-policy":["NAME"]}`, encoded.
std::string restart_policy_filter(std::string_view name) {
  // The name goes in as it stands, so it must be one that needs no percent-encoding, as `always`
  // and `unless-stopped` are.
  return fmt::format("filters=%7B%22restart-policy%22%3A%5B%22{}%22%5D%7D", name);
}

// The ids of a container list; none when the engine does not answer with one.
asio::awaitable<std::optional<std::vector<std::string>>> listed_ids(const std::filesystem::path& socket, std::string target) {
  auto reply = co_await engine_request(socket, "GET", std::move(target), {}, std::chrono::seconds(30));
  // No value means the engine gave no usable answer, while an empty list means it has no such
  // containers. Callers rely on the difference: only an empty list counts as everything stopped.
  if (!reply || reply->status != 200) co_return std::nullopt;
  // With exceptions off, a malformed body gives a discarded value, which fails the array test
  // below instead of throwing.
  auto list = nlohmann::json::parse(reply->body, nullptr, false);
  if (!list.is_array()) co_return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& item : list) {
    if (item.is_object() && item.contains("Id") && item["Id"].is_string()) ids.push_back(item["Id"]);
  }
  co_return ids;
}

// The sources of a container's binds, as the engine holds them; none when it cannot tell.
asio::awaitable<std::vector<std::string>> bind_sources(const std::filesystem::path& socket, const std::string& id) {
  std::vector<std::string> sources;
  auto reply = co_await engine_request(socket, "GET", fmt::format("/containers/{}/json", id), {}, std::chrono::seconds(30));
  if (!reply || reply->status != 200) co_return sources;
  auto doc = nlohmann::json::parse(reply->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("Mounts") || !doc["Mounts"].is_array()) co_return sources;
  for (const auto& mount : doc["Mounts"]) {
    if (mount.is_object() && mount.value("Type", "") == "bind" && mount.contains("Source") && mount["Source"].is_string()) {
      sources.push_back(mount["Source"]);
    }
  }
  co_return sources;
}

// The wait's error goes into `ec` and is dropped, so a cancelled timer ends the sleep early rather
// than throwing.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
}

// Counts the stops still under way; the waiter wakes when the last one ends.
struct Pending {
  std::size_t left;
  asio::steady_timer done;
};

// Runs detached, so it takes its arguments by value and shares `pending` with the waiter. A stop
// that fails counts down like one that succeeds; the caller finds what still runs by listing
// again.
asio::awaitable<void> stop_one(std::filesystem::path socket, std::string id, std::shared_ptr<Pending> pending) {
  // Without `t` the engine waits the container's own stop timeout before it kills it.
  (void)co_await engine_request(socket, "POST", fmt::format("/containers/{}/stop", id), {}, std::chrono::minutes(10));
  if (--pending->left == 0) pending->done.cancel();
}

}  // namespace

asio::awaitable<ContainersStopped> stop_running_containers(std::filesystem::path socket) {
  ContainersStopped stopped;
  auto running = co_await listed_ids(socket, "/containers/json");
  if (!running) co_return stopped;
  // Asked before any stop is sent: without `all=1` the engine lists only running containers, so
  // afterwards these would be missing. If this query fails, the stop goes on with an empty resume
  // list.
  if (auto resumable = co_await listed_ids(socket, "/containers/json?" + restart_policy_filter("unless-stopped"))) {
    stopped.resume = std::move(*resumable);
  }
  // Each container's monitor outlives it a moment (it records the exit and cleans up after it):
  // the stop is complete once those are gone too.
  std::vector<int> monitors;
  for (const auto& id : *running) {
    auto inspect = co_await engine_request(socket, "GET", fmt::format("/v4.0.0/libpod/containers/{}/json", id), {},
                                           std::chrono::seconds(10));
    // A container that cannot be inspected is still stopped below; only its monitor is not waited
    // for.
    if (!inspect || inspect->status != 200) continue;
    auto doc = nlohmann::json::parse(inspect->body, nullptr, false);
    // The pid must be above 0, because `kill(0, 0)` further down would test the caller's own
    // process group and succeed in every round.
    if (doc.is_object() && doc.contains("State") && doc["State"].is_object() && doc["State"].value("ConmonPid", 0) > 0) {
      monitors.push_back(doc["State"]["ConmonPid"].get<int>());
    }
  }
  // All at once, as a machine's shutdown signals them.
  auto executor = co_await asio::this_coro::executor;
  // The timer never expires by itself, so only the cancel by the last stop wakes the waiter. With
  // no running container `left` starts at 0 and the wait is skipped.
  auto pending = std::make_shared<Pending>(Pending{running->size(), asio::steady_timer(executor, asio::steady_timer::time_point::max())});
  for (const auto& id : *running) asio::co_spawn(executor, stop_one(socket, id, pending), asio::detached);
  // The count is tested again after each wake. On a single-threaded executor no stop can finish
  // between the test and the wait, so the cancel is not missed.
  while (pending->left > 0) {
    boost::system::error_code ec;
    co_await pending->done.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  // A stop the engine could not finish: killed.
  for (int round = 0; round < 50; ++round) {
    auto left = co_await listed_ids(socket, "/containers/json");
    // The engine no longer answers: `complete` stays false, but the resume list gathered above is
    // still returned.
    if (!left) co_return stopped;
    if (left->empty()) {
      stopped.complete = true;
      break;
    }
    // The kill is sent in the first round only. The later rounds just list again, 200 ms apart, so
    // the pauses add up to about 10 seconds before giving up with `complete` still false.
    if (round == 0) {
      for (const auto& id : *left) {
        (void)co_await engine_request(socket, "POST", fmt::format("/containers/{}/kill", id), {}, std::chrono::seconds(10));
      }
    }
    co_await sleep_for(std::chrono::milliseconds(200));
  }
  // At most 300 rounds of 100 ms, about 30 seconds. Monitors that remain after that do not change
  // the result.
  for (int round = 0; round < 300; ++round) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled; a pid that
    // fails the test is dropped from the list.
    std::erase_if(monitors, [](int pid) { return ::kill(pid, 0) != 0; });
    if (monitors.empty()) break;
    co_await sleep_for(std::chrono::milliseconds(100));
  }
  co_return stopped;
}

asio::awaitable<std::vector<std::string>> start_restarting_containers(std::filesystem::path socket,
                                                                      std::vector<std::string> resume, MayResume may_resume) {
  std::vector<std::string> ids;
  // `all=1` is needed because the containers to start are not running, and the plain list would
  // leave them out.
  if (auto always = co_await listed_ids(socket, "/containers/json?all=1&" + restart_policy_filter("always"))) ids = *always;
  for (auto& id : resume) {
    // Skips ids already taken from the `always` list: with `always` giving a, b and `resume`
    // giving b, c, the result is a, b, c.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  std::vector<std::string> held_back;
  // One that is running already answers 304; one that was removed meanwhile, 404.
  for (const auto& id : ids) {
    // An empty `may_resume` holds nothing back and saves the inspect request. The check covers
    // `always` containers as well as the resumed ones.
    if (may_resume && !may_resume(co_await bind_sources(socket, id))) {
      held_back.push_back(id);
      continue;
    }
    (void)co_await engine_request(socket, "POST", fmt::format("/containers/{}/start", id), {}, std::chrono::minutes(1));
  }
  co_return held_back;
}

asio::awaitable<void> stop_containers_without_api(EngineLayout layout) {
  // `--time 10` gives each container 10 seconds to end before podman kills it.
  auto child = DaemonChild::start({{"podman", "stop", "--all", "--time", "10"}, engine_environment(layout), layout.log, true});
  if (!child) co_return;
  auto executor = co_await asio::this_coro::executor;
  // The stream descriptor closes the descriptor it owns, so it gets a duplicate and the child's
  // own stays open.
  asio::posix::stream_descriptor exit(executor, ::dup(child->exit_fd()));
  asio::steady_timer limit(executor, std::chrono::minutes(2));
  boost::system::error_code ec;
  // Whichever ends first, the child's exit or the two-minute limit, cancels the other wait.
  co_await (exit.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(use_awaitable, ec)) ||
            limit.async_wait(asio::redirect_error(use_awaitable, ec)));
  child->reap();
}

std::vector<std::string> take_resume_list(const std::filesystem::path& file) {
  std::ifstream in(file);
  // A missing or malformed file gives a discarded value instead of an exception and so ends as an
  // empty list. The file is removed before its content is checked, so a bad one does not stay
  // behind.
  auto list = nlohmann::json::parse(in, nullptr, false);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::vector<std::string> ids;
  if (!list.is_array()) return ids;
  for (const auto& id : list) {
    if (id.is_string()) ids.push_back(id);
  }
  return ids;
}

void save_resume_list(const std::filesystem::path& file, const std::vector<std::string>& ids) {
  std::error_code ec;
  // An empty list is stored as no file at all, which also clears a list saved earlier.
  if (ids.empty()) {
    std::filesystem::remove(file, ec);
    return;
  }
  (void)write_file_atomically(file, nlohmann::json(ids).dump() + "\n");
}

}  // namespace pemrow::standin
