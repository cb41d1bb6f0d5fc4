#pragma once
// The commands of the application shell (preferences, the settings window, the language), bound
// from the bridge's messages. Returns false for any other name.

#include "platform/shell/bridge.h"
#include "platform/shell/shell.h"

namespace pemrow::app {

bool handle_app_command(shell::Shell& shell, shell::CommandMessage& message);

// Switches the interface language to `language` (none: the system's) and announces the table now
// current with the `language` event.
void switch_language(shell::Shell& shell, const std::optional<std::string>& language);

}  // namespace pemrow::app
