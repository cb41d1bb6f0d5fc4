#pragma once
// The containers list's native command bodies that go beyond a setting: the row and group context
// menus and the stop-all confirmation.

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/task.h"
#include "platform/shell/shell.h"

namespace pemrow {

class Hub;

// Pops up the row's menu; nothing when the hub holds no container with that id.
void row_menu(const std::string& window, Hub& hub, const std::string& id);
void group_menu(const std::string& window, const std::string& project, const std::vector<std::string>& actions);

// Asks (on the main window) whether to stop every running, paused or restarting container, then
// starts one stop task per container. Main thread: the box is modal and this returns after it.
void ports_stop_all(shell::Shell& app, std::shared_ptr<Hub> hub);
// The same flow for a task: the question is asked on the main thread and awaited.
Task<void> ports_stop_all_task(shell::Shell& app, std::shared_ptr<Hub> hub);

}  // namespace pemrow
