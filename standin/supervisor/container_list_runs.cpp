/*
 * Fetches the engine's own container list, inspects the runs that are not yet known, and uses the
 * results to complete the list given by the caller. What it learns stays in the context's
 * known_runs, so later calls have fewer inspects to make.
 */
#include "standin/supervisor/container_list_runs.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "standin/machine/engine_client.h"
#include "standin/proxy/container_last_run.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// A few inspects at a time: the first list after a start may hold many unseen runs.
asio::awaitable<void> inspect_runs(SupervisorContext& context, const nlohmann::json& engine_list,
                                   const std::vector<std::string>& ids) {
  // The four workers share this index. No co_await stands between the test and the increment, so
  // coroutines taking turns on one thread never pick the same id. With six ids, the first four
  // start at once and whichever worker finishes first takes the fifth.
  std::size_t next = 0;
  auto worker = [&]() -> asio::awaitable<void> {
    while (next < ids.size()) {
      const std::string& id = ids[next++];
      auto reply = co_await engine_request(context.machine.engine_socket(), "GET", fmt::format("/containers/{}/json", id),
                                           {}, std::chrono::seconds(10));
      // A run whose inspect fails is skipped and not remembered; the others go on.
      if (!reply || reply->status != 200) continue;
      if (auto details = run_details_from_inspect(nlohmann::json::parse(reply->body, nullptr, false))) {
        remember_run(context.known_runs, engine_list, id, std::move(*details));
      }
    }
  };
  co_await (worker() && worker() && worker() && worker());
}

}  // namespace

asio::awaitable<void> add_container_runs(SupervisorContext& context, nlohmann::json& containers) {
  auto listed = co_await engine_request(context.machine.engine_socket(), "GET", "/v4.0.0/libpod/containers/json?all=true",
                                        {}, std::chrono::seconds(30));
  if (!listed || listed->status != 200) co_return;
  auto engine_list = nlohmann::json::parse(listed->body, nullptr, false);
  if (!engine_list.is_array()) co_return;
  // Removed containers are dropped first, and the list is completed last, once the inspects have
  // filled known_runs.
  forget_removed(context.known_runs, engine_list);
  co_await inspect_runs(context, engine_list, runs_to_inspect(engine_list, context.known_runs));
  add_last_runs(containers, engine_list, context.known_runs);
}

}  // namespace pemrow::standin
