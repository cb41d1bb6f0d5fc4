/*
 * Maps a menu id to its action by exact comparison; an id that matches no branch falls through
 * without effect.
 */
#include "app-windows/commands/menu_events.h"

#include "app-windows/commands/action_tasks.h"
#include "app-windows/hub/hub.h"
#include "app-windows/commands/list_commands.h"
#include "app-windows/windows/open_windows.h"

namespace pemrow {

void handle_menu_event(shell::Shell& app, const std::string& id) {
  if (id == "open") {
    windows::open_main_window(app);
  } else if (id == "settings") {
    windows::open_settings_window(app);
  } else if (id == "quit") {
    app.exit(0);
  } else if (id == "vm.start" || id == "vm.stop" || id == "stopAll") {
    // Only these three ids need the hub, so the others work before one is managed.
    auto hub = app.state<Hub>();
    if (!hub) return;
    if (id == "stopAll") {
      ports_stop_all(app, hub);
    } else {
      spawn_vm_action(hub, id);
    }
  }
  // "updates" is the update checker's own listener.
}

}  // namespace pemrow
