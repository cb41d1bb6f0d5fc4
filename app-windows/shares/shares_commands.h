#pragma once
// The shares' commands for the pages, and the start of the shares polling loop.

#include <memory>

#include "app-windows/commands/dispatcher.h"
#include "platform/shell/shell.h"

namespace pemrow {
class Hub;
}

namespace pemrow::shares {

void register_shares_commands(commands::CommandTable& table);

// Starts the polling loop for the life of the process, with the troubleshooting window's
// open state fed from the shell's set of open windows.
void start_shares_polling(shell::Shell& app, const std::shared_ptr<Hub>& hub);

}  // namespace pemrow::shares
