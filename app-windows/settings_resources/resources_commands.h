#pragma once
// The resources pane's commands: settings_resources_open, _refresh, _set, _apply and _revert.

#include "app-windows/commands/dispatcher.h"

namespace pemrow::commands {

void register_settings_resources_commands(CommandTable& table);

}  // namespace pemrow::commands
