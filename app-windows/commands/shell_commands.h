#pragma once
// The commands that act on the program itself: opening a web link and quitting.

namespace pemrow::commands {

class CommandTable;
void register_shell_commands(CommandTable& table);

}  // namespace pemrow::commands
