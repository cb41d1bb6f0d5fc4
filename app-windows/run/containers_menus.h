#pragma once
// The handling of the ids the containers page's menus send back: container actions, stop-all,
// expanding and collapsing groups, copying, opening links and removals asked first.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace pemrow {

class Hub;

// The menu-event listener of the containers page's menus (`act|`, `run|`, `copy|`, `open|`,
// `edit|`, `remove|`, `remove-group|`); every other id is ignored. Main thread.
void handle_run_menu_event(shell::Shell& app, const std::string& id);

// Asks on the main window before removing a container or a group, then starts the action.
void confirm_remove(shell::Shell& app, std::shared_ptr<Hub> hub, std::string action, std::string target,
                    std::string display_name);

}  // namespace pemrow
