#pragma once
// The update machinery at start (the old installers removed, the stored state read, the scheduler
// started), its commands, the tray entry `updates` and the actions that open the updates pane.

#include <filesystem>
#include <string>

#include "app-windows/commands/dispatcher.h"
#include "app-windows/updates/updates.h"
#include "platform/shell/shell.h"

namespace pemrow::updates {

// Removes `<root>/updates` and what it holds; a link there is removed itself, never followed.
// Errors are ignored.
void remove_old_installers(const std::filesystem::path& root);

// Run once by the program's set-up, after the tray, with the program's `updater_config()`.
std::shared_ptr<Updates> setup_updates(shell::Shell& app, const std::filesystem::path& root, const std::string& version,
                                       UpdaterConfig config);

// The settings window on its updates pane; `and_check` also starts a manual check unless an
// update is ready.
void show_updates(shell::Shell& app, bool and_check);

// Starts a program that outlives this one (the installer): its own session, no inherited streams.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace pemrow::updates

namespace pemrow::commands {
void register_updates_commands(CommandTable& table);
}  // namespace pemrow::commands
