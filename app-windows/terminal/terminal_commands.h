#pragma once
// The terminal tab's commands; the sessions close with the window that opened them.

namespace pemrow {
namespace commands {
class CommandTable;
}
namespace shell {
class Shell;
}
}  // namespace pemrow

namespace pemrow::terminal {

void register_terminal_commands(commands::CommandTable& table);
// Registers the shared `Terminals` state over the hub's pipe and selection.
void manage_terminals(shell::Shell& app);

}  // namespace pemrow::terminal
