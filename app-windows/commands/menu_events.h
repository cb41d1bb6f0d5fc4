#pragma once
// The tray menu's entries, acted on natively: open, settings, updates, vm.start, vm.stop, stopAll,
// quit (exact, case-sensitive ids); every other id is left to the other listeners.

#include <string>

#include "platform/shell/shell.h"

namespace pemrow {

void handle_menu_event(shell::Shell& app, const std::string& id);

}  // namespace pemrow
