#pragma once
// Plugs the engine hub into the running program: builds the Hub, registers it as a managed state,
// lets the Viewers state drive its viewing flag, starts its loops, and installs the commands and
// menu listeners of the hub, the command layer and the run actions.

#include <filesystem>
#include <memory>

#include "platform/shell/bridge.h"
#include "platform/shell/shell.h"

namespace pemrow {

class Hub;

std::shared_ptr<Hub> setup_engine_hub(shell::Shell& app, const std::filesystem::path& data_root);

// The command dispatcher: false for a name that has no handler.
bool invoke_command(shell::Shell& app, shell::CommandMessage& message);

}  // namespace pemrow
