#pragma once
// The resource pages' commands, and the step that plugs the pages' state into the running program.

#include <memory>

#include "platform/shell/shell.h"

namespace pemrow {
class Hub;
namespace commands {
class CommandTable;
}

namespace resources {

void register_resources_commands(commands::CommandTable& table);

// Builds the pages' state over the hub, registers it as managed state and its commands, and
// starts its loops; once, from the setup step.
void setup_resources(shell::Shell& app, const std::shared_ptr<Hub>& hub);

}  // namespace resources
}  // namespace pemrow
