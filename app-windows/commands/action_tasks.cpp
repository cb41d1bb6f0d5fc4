/*
 * Turns an action name and its target into engine requests or command-line arguments, and runs
 * them in background coroutines. The container path expands a group to ids, builds one request per
 * id, sends them together, waits for them all, then signals a refresh and shows at most one error.
 * The machine path makes a single command-line run and speaks up only on failure. Both tasks hold
 * a shared pointer to the hub, which keeps it alive while they are suspended.
 */
#include "app-windows/commands/action_tasks.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

#include "app-windows/commands/toast.h"
#include "app-windows/hub/hub.h"
#include "app-windows/pipes/request.h"
#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"

namespace pemrow {

std::optional<EngineRequest> container_action_request(std::string_view action, std::string_view id) {
  // The id becomes one path segment, so a slash in it must be encoded: "a/b" gives "a%2Fb".
  std::string e = text::percent_encode(id);
  if (action == "container.remove") return EngineRequest{"DELETE", "/containers/" + e + "?force=1"};
  for (std::string_view verb : {"start", "stop", "restart", "kill", "pause", "unpause"}) {
    // The prefix is ten characters long, so "container.stop" leaves "stop". Testing the prefix
    // first also keeps substr from throwing on a name shorter than ten.
    if (action.starts_with("container.") && action.substr(10) == verb) {
      return EngineRequest{"POST", "/containers/" + e + "/" + std::string(verb)};
    }
  }
  return std::nullopt;
}

std::vector<EngineRequest> container_action_requests(std::string_view action, const std::vector<std::string>& ids) {
  std::vector<EngineRequest> out;
  for (const std::string& id : ids) {
    if (auto r = container_action_request(action, id)) out.push_back(std::move(*r));
  }
  return out;
}

Task<void> container_action_task(std::shared_ptr<Hub> hub, std::string action, std::string target) {
  std::vector<std::string> ids;
  if (action.starts_with("group.")) {
    ids = hub->project_container_ids(target);
    // Drops the six characters of "group.", so "group.stop" goes on as "container.stop" and shares
    // the single-container path.
    action = "container." + action.substr(6);
  } else {
    ids.push_back(target);
  }
  std::vector<EngineRequest> requests = container_action_requests(action, ids);
  std::optional<std::string> first_failure;
  // An unknown action or a group with no containers leaves nothing to send, but the refresh below
  // is still signalled.
  if (!requests.empty()) {
    auto executor = co_await boost::asio::this_coro::executor;
    using Op = decltype(boost::asio::co_spawn(executor, pipes::send("", "", ""), boost::asio::deferred));
    std::vector<Op> ops;
    for (const EngineRequest& r : requests) {
      // A deferred operation does not start here; the group launches them together when it is
      // awaited.
      ops.push_back(boost::asio::co_spawn(executor, pipes::send(hub->docker_pipe(), r.method, r.path), boost::asio::deferred));
    }
    auto [order, exceptions, outcomes] = co_await boost::asio::experimental::make_parallel_group(std::move(ops))
                                             .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
    // Outcomes stand in the order of the operations, not of completion, so the failure kept is the
    // one of the earliest id.
    for (const Status& outcome : outcomes) {
      if (!outcome && !first_failure) first_failure = short_text(outcome.error());
    }
  }
  hub->refresh.notify();
  if (first_failure) emit_toast(hub->emit(), *first_failure, true);
}

std::optional<std::vector<std::string>> vm_action_arguments(std::string_view action) {
  if (action == "vm.start") return std::vector<std::string>{"start", "--no-wait", "--json"};
  if (action == "vm.stop") return std::vector<std::string>{"stop", "--json"};
  return std::nullopt;
}

Task<void> vm_action_task(std::shared_ptr<Hub> hub, std::string action) {
  auto arguments = vm_action_arguments(action);
  if (!arguments) co_return;
  auto out = co_await pipes::run_cli(hub->data_root(), *arguments);
  if (!out) emit_toast(hub->emit(), short_text(out.error()), true);
}

void spawn_container_action(std::shared_ptr<Hub> hub, std::string action, std::string target) {
  runtime::spawn(container_action_task(std::move(hub), std::move(action), std::move(target)));
}

void spawn_vm_action(std::shared_ptr<Hub> hub, std::string action) {
  runtime::spawn(vm_action_task(std::move(hub), std::move(action)));
}

}  // namespace pemrow
