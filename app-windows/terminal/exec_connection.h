#pragma once
// One connection attempt of a terminal: an exec of one shell with a terminal, started over an
// upgraded connection, bytes pumped between it and the page, its console size kept in step, and
// at the end the engine asked what became of the exec.

#include <memory>
#include <string>

#include "app-windows/terminal/terminal.h"
#include "core/runtime/task.h"

namespace pemrow::terminal {

// Never fails: every failure becomes the `TerminalEnd` it returns.
Task<TerminalEnd> run_exec_connection(std::shared_ptr<Terminal> terminal, std::string shell_path);

// Sends the session's size to the exec whenever it changes from the last size sent successfully,
// until `over` is set (and the size's watchers woken).
Task<void> sync_terminal_size(std::shared_ptr<Terminal> terminal, std::string exec_id, Size sent,
                              std::shared_ptr<bool> over);

}  // namespace pemrow::terminal
