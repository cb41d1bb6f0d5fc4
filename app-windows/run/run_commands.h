#pragma once
// The commands of engine readiness, the run actions and the troubleshooting window.

namespace pemrow::commands {

class CommandTable;
void register_run_commands(CommandTable& table);

}  // namespace pemrow::commands
