#pragma once
// Keeps the shares state current: the mirroring setting is read once per machine instance, and
// the supervisor's share list is asked for while the engine is ready and a window that shows it is
// open. A reply of 404 or 501 (the supervisor offers no shares) stops the asking until the machine
// instance changes; other failures keep the last list and mark it stale.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/vm_state.h"
#include "app-windows/hub/wake.h"
#include "app-windows/shares/settings.h"
#include "app-windows/model/shares_state.h"
#include "core/runtime/task.h"

namespace pemrow {
class Hub;
}

namespace pemrow::shares {

inline constexpr auto poll_period = std::chrono::seconds(2);

// What one pass reads and whom it tells.
struct PollInputs {
  std::function<VmState()> vm_state;
  std::function<bool()> watched;  // the main window, the tray panel or the troubleshooting window is open
  CliRun run;
  std::function<Task<Result<std::vector<Share>>>()> fetch;  // GET /pemrow/shares
  SharesStore* store;
  std::function<void()> changed;
};

// The loop's memories between passes.
class SharesPoller {
 public:
  explicit SharesPoller(PollInputs inputs) : in_(std::move(inputs)) {}
  // One pass; true when it asked the supervisor for the list.
  Task<bool> tick();

 private:
  void apply(const std::function<void(SharesState&)>& change);

  PollInputs in_;
  bool settings_read_ = false;
  std::optional<std::string> settings_instance_;
  bool unsupported_ = false;
  std::optional<std::string> unsupported_instance_;
};

// Republishes the hub's views (its banners and sync card read the shares state), then tells the
// pages with the bare event `shares`. Never called while the shares lock is held.
void notify_shares_changed(Hub& hub);

// Whether the troubleshooting window is open, and the signal of its changes; fed by the window
// shell's set of open windows, so runtime threads never ask the shell's own (main-thread) map.
struct TroubleshootingOpen {
  Watch<bool> open{false};
};

// The loop for the life of the process: after a pass that asked the supervisor it sleeps the
// period; otherwise it waits until the machine instance, the engine's readiness or the viewers
// change.
Task<void> poll_shares(std::shared_ptr<Hub> hub, std::shared_ptr<TroubleshootingOpen> troubleshooting);

}  // namespace pemrow::shares
