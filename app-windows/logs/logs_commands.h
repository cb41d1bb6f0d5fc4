#pragma once
// The logs tab's commands, its context menu and the handling of the menu's entries, the debounced
// publisher and the close of the view when its window goes away.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-windows/model/menu_entry.h"
#include "app-windows/logs/log_session.h"
#include "app-windows/logs/logs.h"
#include "platform/shell/shell.h"

namespace pemrow {
class Hub;
namespace commands {
class CommandTable;
}
}  // namespace pemrow

namespace pemrow::logs {

void register_logs_commands(commands::CommandTable& table);
// Registers the shared `Logs` state, with the month names of the current language.
void manage_logs(shell::Shell& app);

// The entries of the logs menu for a selection of `count` rows from `from` to `to`.
std::vector<MenuEntry> logs_menu_entries(Logs& logs, std::uint64_t from, std::uint64_t to, std::uint64_t count);
// The text a copy of rows `from` to `to` puts on the clipboard (empty when nothing is copied).
std::string copy_text(Logs& logs, std::uint64_t from, std::uint64_t to, bool with_stamps);

// Acts on the logs menu's ids; true when the id was one of them. `select_all` emits the event.
bool handle_logs_menu_event(Logs& logs, const std::string& id, const std::function<void()>& select_all);

// Forever: waits for `changed`, sleeps 50 ms, publishes.
Task<void> publish_logs_debounced(std::shared_ptr<Logs> logs);

}  // namespace pemrow::logs
