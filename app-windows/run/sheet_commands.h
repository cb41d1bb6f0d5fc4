#pragma once
// The run sheet's commands: open, row check, cancel, edited, submit, environment paste, and the
// inspector's edit entry.

namespace pemrow::commands {

class CommandTable;
void register_sheet_commands(CommandTable& table);

}  // namespace pemrow::commands
