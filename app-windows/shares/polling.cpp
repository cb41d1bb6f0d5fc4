/*
 * Runs the loop that keeps the shares state in step with the supervisor. Each pass works from one
 * snapshot of the machine state: it reads the mirroring setting if the instance is new, then marks
 * the list stale, skips the request or fetches the list. The result of the pass picks the wait
 * that follows, a timed pause or a wait for one of four signals.
 */
#include "app-windows/shares/polling.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"

namespace pemrow::shares {

namespace {
using namespace boost::asio::experimental::awaitable_operators;

// An error with no HTTP failure inside it does not count, so a broken connection only marks the
// list stale.
bool is_unsupported(const Error& error) {
  const Error* http = find_http(error);
  return http && (http->status == 404 || http->status == 501);
}
}  // namespace

void SharesPoller::apply(const std::function<void(SharesState&)>& change) {
  // The signal goes out after `update` has returned, outside the shares lock.
  if (in_.store->update(change)) in_.changed();
}

Task<bool> SharesPoller::tick() {
  const VmState vm = in_.vm_state();
  if (!settings_read_ || settings_instance_ != vm.instance) {
    // Noted before the read, so a failed read counts too: the setting becomes unknown and is not
    // asked for again until the instance changes.
    settings_read_ = true;
    settings_instance_ = vm.instance;
    auto reply = co_await read_share_settings(in_.run);
    std::optional<bool> on = reply ? sync_binds_of(*reply) : std::nullopt;
    apply([&](SharesState& s) { set_sync_binds(s, on); });
  }
  const bool ready = vm.state == Phase::running && vm.api_ready;
  if (!ready) {
    apply(mark_stale);
    co_return false;
  }
  if (!in_.watched() || (unsupported_ && unsupported_instance_ == vm.instance)) co_return false;
  auto list = co_await in_.fetch();
  if (list) {
    apply([&](SharesState& s) { replace_shares(s, std::move(*list)); });
  } else if (is_unsupported(list.error())) {
    unsupported_ = true;
    // This is the instance seen before the fetch, so a machine replaced meanwhile is asked afresh.
    unsupported_instance_ = vm.instance;
    apply(mark_unsupported);
  } else {
    apply(mark_stale);
  }
  // True after a failed fetch as well, so a passing failure is retried after the two-second
  // period.
  co_return true;
}

void notify_shares_changed(Hub& hub) {
  hub.republish();
  hub.emit()("shares", "null");
}

Task<void> poll_shares(std::shared_ptr<Hub> hub, std::shared_ptr<TroubleshootingOpen> troubleshooting) {
  SharesPoller poller(PollInputs{
      .vm_state = [hub] { return hub->vm_state(); },
      .watched = [hub, troubleshooting] { return hub->viewing.get() || troubleshooting->open.get(); },
      .run = [root = hub->data_root()](std::vector<std::string> args) { return pipes::run_cli(root, std::move(args)); },
      .fetch = [pipe = hub->docker_pipe()] { return pipes::get_json<std::vector<Share>>(pipe, "/pemrow/shares"); },
      .store = &shares_store(),
      .changed = [hub] { notify_shares_changed(*hub); },
  });
  for (;;) {
    // The versions are taken before the pass, so a change made while it runs ends the wait at once.
    uint64_t instance = 0, ready = 0, viewing = 0, window = 0;
    hub->instance_channel.read(instance);
    hub->engine_ready_channel.read(ready);
    hub->viewing.read(viewing);
    troubleshooting->open.read(window);
    if (co_await poller.tick()) {
      co_await hub->pause(poll_period);
      continue;
    }
    // The first signal to change ends the wait and cancels the other three.
    co_await (hub->instance_channel.changed(instance) || hub->engine_ready_channel.changed(ready) ||
              hub->viewing.changed(viewing) || troubleshooting->open.changed(window));
  }
}

}  // namespace pemrow::shares
