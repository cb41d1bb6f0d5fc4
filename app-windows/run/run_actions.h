#pragma once
// The actions of the readiness view, the engine banner, the troubleshooting window and the tray
// panel (`vm.start`, `vm.restart`, `wsl.install`, `wsl.update`, `wsl.page`, `troubleshoot`, `log`,
// `copy`), the first start of the engine when the main page first loads, and the tasks behind them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/run/troubleshooting.h"
#include "core/runtime/task.h"
#include "platform/shell/shell.h"

namespace pemrow {

class Hub;

// Carries out an action id for the window labelled `owner` (none: boxes have no owner).
Task<void> perform_run_action(shell::Shell& app, std::string action, std::optional<std::string> owner);

// The main page has loaded: probe WSL, republish, and only on the first call of the process, when
// both programs exist, start the engine.
void run_window_opened(std::shared_ptr<Hub> hub);
TroubleshootingVM run_troubleshooting(Hub& hub);
VmState current_vm_state(Hub& hub);

Task<void> start_engine_task(std::shared_ptr<Hub> hub);
Task<void> restart_engine_task(std::shared_ptr<Hub> hub);
Task<void> run_wsl_task(std::shared_ptr<Hub> hub, std::vector<std::string> args, bool update);
void open_troubleshooting_window(shell::Shell& app);

// WSL's installation guide, opened by `wsl.page`.
inline constexpr const char* wsl_install_page = "https://learn.microsoft.com/windows/wsl/install";

}  // namespace pemrow
