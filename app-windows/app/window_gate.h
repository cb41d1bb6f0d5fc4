#pragma once
// Only the program's own windows may use the bridge: a command from the page of a window with any
// other label is answered with an error before a handler sees it, the read-only ones included.

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace pemrow::app {

shell::CommandHandler gate_commands(std::vector<std::string> allowed_windows, shell::CommandHandler next);

}  // namespace pemrow::app
