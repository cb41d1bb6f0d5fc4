/*
 * Registers the run commands in the table as thin handlers over the run actions and the hub. Each
 * handler first fetches the window, hub or argument it needs, and a failed fetch ends the call
 * before anything runs. Running an action may wait for an answer, so it is a task; the others
 * reply at once.
 */
#include "app-windows/run/run_commands.h"

#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/commands/context_menu.h"
#include "app-windows/present/containers_menu_items.h"
#include "app-windows/run/run_actions.h"
#include "app-windows/run/sheet_commands.h"

namespace pemrow::commands {

void register_run_commands(CommandTable& table) {
  register_sheet_commands(table);
  table.sync("run_window_opened", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    run_window_opened(hub);
    return null_reply();
  });
  table.task("run_action", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(window, c.window());
    PEMROW_CO_TRY(action, c.arg<std::string>("action"));
    co_await perform_run_action(c.app(), std::move(action), std::move(window));
    co_return null_reply();
  });
  table.sync("run_overflow_menu", [](Call& c) -> Reply {
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    // Both flags are read as the menu opens, so it matches the hub's containers at that moment.
    bool groups = !hub->project_names().empty();
    bool stoppable = !hub->stoppable_container_ids().empty();
    show_context_menu(window, run_overflow_menu_items(groups, stoppable));
    return null_reply();
  });
  table.sync("run_troubleshooting", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    return value_reply(run_troubleshooting(*hub));
  });
}

}  // namespace pemrow::commands
