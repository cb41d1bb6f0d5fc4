/*
 * Connects the hub to the shell in both directions: the hub's events go out to the pages and the
 * tray icon, and the viewers' state goes back in as its viewing flag. The set-up registers the hub
 * and the log, terminal and file states first, then starts the hub's loops. Commands take a
 * separate path through one process-wide table, filled on first use.
 */
#include "app-windows/app/hub_setup.h"

#include <mutex>

#include "app-windows/commands/context_menu.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/commands/hub_commands.h"
#include "app-windows/commands/menu_events.h"
#include "app-windows/commands/shell_commands.h"
#include "app-windows/files/files_commands.h"
#include "app-windows/hub/hub.h"
#include "app-windows/logs/logs_commands.h"
#include "app-windows/mcp/mcp_commands.h"
#include "app-windows/panel/tray_render.h"
#include "app-windows/run/containers_menus.h"
#include "app-windows/run/run_commands.h"
#include "app-windows/settings_resources/resources_commands.h"
#include "app-windows/shares/shares_commands.h"
#include "app-windows/terminal/terminal_commands.h"
#include "app-windows/updates/updates_setup.h"
#include "app-windows/windows/open_windows.h"
#include "core/runtime/runtime.h"

namespace pemrow {

namespace {
void install_commands() {
  // Both functions below call this. The flag makes the registration run once, and a caller on
  // another thread waits until the table is filled.
  static std::once_flag once;
  std::call_once(once, [] {
    commands::register_hub_commands(commands::command_table());
    commands::register_shell_commands(commands::command_table());
    commands::register_run_commands(commands::command_table());
    commands::register_mcp_commands(commands::command_table());
    logs::register_logs_commands(commands::command_table());
    terminal::register_terminal_commands(commands::command_table());
    commands::register_settings_resources_commands(commands::command_table());
    commands::register_updates_commands(commands::command_table());
    files::register_files_commands(commands::command_table());
    shares::register_shares_commands(commands::command_table());
  });
}
}  // namespace

std::shared_ptr<Hub> setup_engine_hub(shell::Shell& app, const std::filesystem::path& data_root) {
  install_commands();
  auto hub = std::make_shared<Hub>(
      [&app](const std::string& name, const std::string& payload) {
        app.emit_text(name, payload);
        if (name == "panel") panel::notify_panel_view(payload);  // the tray icon follows it
      },
      data_root,
      runtime::executor());
  app.manage(hub);
  logs::manage_logs(app);
  terminal::manage_terminals(app);
  files::manage_files(app);
  if (auto viewers = app.state<windows::Viewers>()) {
    // The callback is installed and the present state sent under one lock, so a change made under
    // that lock cannot fall between the two.
    std::lock_guard lock(viewers->lock);
    // The closure shares ownership, so Viewers keeps the hub alive.
    viewers->on_viewing = [hub](bool viewing) { hub->viewing.send(viewing); };
    hub->viewing.send(viewers->slots[windows::Viewers::main_window] || viewers->slots[windows::Viewers::panel]);
  }
  // Started after the viewing flag has its first value.
  Hub::start(hub);
  shares::start_shares_polling(app, hub);
  add_menu_listener([&app](const std::string& id) { handle_run_menu_event(app, id); });
  add_menu_listener([&app](const std::string& id) { handle_menu_event(app, id); });
  return hub;
}

bool invoke_command(shell::Shell& app, shell::CommandMessage& message) {
  // Lets a command find its handler even when it comes before setup_engine_hub has run.
  install_commands();
  return commands::command_table().invoke(app, message);
}

}  // namespace pemrow
