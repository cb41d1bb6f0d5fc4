/*
 * Registers the commands that read or change the containers list and start container or machine
 * actions. Each handler binds what it needs through the call, and the first binding that fails
 * becomes the reply before anything has been changed. The work is then passed to the hub, a menu
 * or a background task, and commands with no result answer with JSON null.
 */
#include "app-windows/commands/hub_commands.h"

#include "app-windows/commands/action_tasks.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/commands/list_commands.h"

namespace pemrow::commands {

void register_hub_commands(CommandTable& table) {
  table.sync("snapshot", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    // Returned as the reply directly, while the panel's snapshot below is first serialised by
    // value_reply.
    return hub->snapshot();
  });
  table.sync("panel_snapshot", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    return value_reply(hub->panel_snapshot());
  });
  table.sync("select", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    // A missing or null id binds as none and is passed on, so it is not an error here.
    PEMROW_TRY(id, c.optional_arg<std::string>("id"));
    select(hub, std::move(id));
    return null_reply();
  });
  table.sync("set_filter", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(filter, c.arg<ContainerFilter>("filter"));
    hub->set_filter(filter);
    return null_reply();
  });
  table.sync("set_search", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(search, c.arg<std::string>("search"));
    hub->set_search(std::move(search));
    return null_reply();
  });
  table.sync("set_sort", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(sort, c.arg<ContainerSort>("sort"));
    hub->set_sort(sort);
    return null_reply();
  });
  table.sync("toggle_group", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(project, c.arg<std::string>("project"));
    hub->toggle_group(project);
    return null_reply();
  });
  table.sync("row_menu", [](Call& c) -> Reply {
    // Bound first, so a call from outside a window fails with the window error even if other
    // parameters are bad too.
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    row_menu(window, *hub, id);
    return null_reply();
  });
  table.sync("group_menu", [](Call& c) -> Reply {
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(project, c.arg<std::string>("project"));
    // The page supplies the group's actions, so this handler needs no hub.
    PEMROW_TRY(actions, c.arg<std::vector<std::string>>("actions"));
    group_menu(window, project, actions);
    return null_reply();
  });
  table.sync("action", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(action, c.arg<std::string>("action"));
    PEMROW_TRY(target, c.arg<std::string>("target"));
    // The null reply means the task was started, not that it worked; a failure arrives later as a
    // toast.
    spawn_container_action(hub, std::move(action), std::move(target));
    return null_reply();
  });
  table.sync("vm_action", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(action, c.arg<std::string>("action"));
    // An unknown machine action also gets a null reply, since the task checks the name only once
    // it runs.
    spawn_vm_action(hub, std::move(action));
    return null_reply();
  });
  table.sync("ports_stop_all", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    ports_stop_all(c.app(), hub);
    return null_reply();
  });
}

}  // namespace pemrow::commands
