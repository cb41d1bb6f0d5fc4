/*
 * Connects the pages' commands and the resource state to the running program. A typical handler
 * takes its arguments from the call, hands them to the shared page object kept as managed state,
 * and replies with nothing or a value; changed views reach the pages as events instead. Creating,
 * removing and pruning are coroutines that reply once the awaited work has ended. Setup registers
 * the commands, builds the page object, makes it managed state and then starts its loops.
 */
#include "app-windows/resources/resources_commands.h"

#include <mutex>

#include "app-windows/commands/context_menu.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/resources/disk_usage_task.h"
#include "app-windows/resources/resource_change_tasks.h"
#include "app-windows/resources/resource_changes.h"
#include "app-windows/resources/resource_menus.h"
#include "app-windows/resources/resources_page.h"
#include "app-windows/windows/open_windows.h"
#include "core/runtime/runtime.h"
#include "platform/shell/clipboard.h"

namespace pemrow::resources {

using commands::Call;
using commands::null_reply;
using commands::Reply;

namespace {

// The removal sheet of a page's target, from the lists as loaded now.
RemoveConfirmVM removal_sheet(const ResourcesState& state, std::string_view page, const std::string& target) {
  // A volume is keyed by its name, so the target needs no look-up in the lists.
  if (page == "volumes") return volume_removal_sheet(target);
  if (page == "images") return image_removal_sheet(target, state.images.value_or(std::vector<ImageSummary>{}));
  // The target is an id here, and stands in for the name when the networks are not loaded or do
  // not hold it: id 4f2a listed as shop-net gives shop-net, an unlisted one stays 4f2a.
  std::string name = target;
  if (state.networks)
    for (const auto& network : *state.networks)
      if (network.id == target) {
        name = network.name;
        break;
      }
  return network_removal_sheet(name);
}

void register_change_commands(commands::CommandTable& table) {
  table.sync("resources_copy", [](Call& c) -> Reply {
    PEMROW_TRY(text, c.arg<std::string>("text"));
    auto written = shell::write_clipboard_text(text);
    // The page tells a failure by the reply alone: the command itself does not fail.
    if (!written) return commands::value_reply(short_text(written.error()));
    return null_reply();
  });
  table.sync("resources_row_menu", [](Call& c) -> Reply {
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    // The entries are built under the resources lock and returned by value, so the lock is free
    // again before the menu is shown.
    auto entries = res->with_state([&](ResourcesState& state) { return row_menu_entries(state, page, id); });
    if (!entries.empty()) show_context_menu(window, std::move(entries));
    return null_reply();
  });
  table.sync("resources_header_menu", [](Call& c) -> Reply {
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(page, c.arg<std::string>("page"));
    show_context_menu(window, header_menu_entries(page));
    return null_reply();
  });
  table.sync("resources_removal", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    PEMROW_TRY(target, c.arg<std::string>("target"));
    // The sheet is made under the resources lock, because a refresh can replace the lists it
    // reads.
    return commands::value_reply(res->with_state([&](ResourcesState& state) { return removal_sheet(state, page, target); }));
  });
  table.sync("resources_prune_sheet", [](Call& c) -> Reply {
    PEMROW_TRY(kind, c.arg<PruneKind>("kind"));
    PEMROW_TRY(options, c.arg<PruneOptions>("options"));
    return commands::value_reply(prune_sheet(kind, options));
  });
  // Takes the call by value, where the sync handlers take a reference: the coroutine's frame must
  // keep it across suspensions.
  table.task("resources_create", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_CO_TRY(page, c.arg<std::string>("page"));
    PEMROW_CO_TRY(name, c.arg<std::string>("name"));
    PEMROW_CO_TRY(labels, c.arg<std::string>("labels"));
    auto made = co_await create_resource(res, std::move(page), std::move(name), std::move(labels));
    if (!made) co_return fail(made.error());
    co_return null_reply();
  });
  table.task("resources_remove", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_CO_TRY(page, c.arg<std::string>("page"));
    PEMROW_CO_TRY(target, c.arg<std::string>("target"));
    PEMROW_CO_TRY(force, c.arg<bool>("force"));
    auto removed = co_await remove_resource(res, std::move(page), std::move(target), force);
    // A failed removal fails the command, unlike resources_copy, which replies with the error's
    // text.
    if (!removed) co_return fail(removed.error());
    co_return null_reply();
  });
  table.task("resources_prune", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_CO_TRY(kind, c.arg<PruneKind>("kind"));
    PEMROW_CO_TRY(options, c.arg<PruneOptions>("options"));
    auto report = co_await prune_resources(res, kind, std::move(options));
    if (!report) co_return fail(report.error());
    co_return commands::value_reply(*report);
  });
}

}  // namespace

void register_resources_commands(commands::CommandTable& table) {
  register_change_commands(table);
  table.sync("resources_show", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    PEMROW_TRY(shown, c.arg<bool>("shown"));
    // Moving from images to volumes sends two calls, and either order ends at volumes: if volumes
    // is shown first, hiding images no longer matches the visible page; if images is hidden first,
    // nothing is visible until volumes is shown.
    if (shown)
      res->show_page(page);
    else if (res->visible_page() == page)  // a page hidden after another was shown leaves that one
      res->show_page(std::nullopt);
    return null_reply();
  });
  table.sync("resources_set", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    // Each of the three settings may be left out, and set_list then keeps its present value.
    PEMROW_TRY(filter, c.optional_arg<ResourceFilter>("filter"));
    PEMROW_TRY(search, c.optional_arg<std::string>("search"));
    PEMROW_TRY(sort, c.optional_arg<ResourceSort>("sort"));
    res->set_list(page, filter, std::move(search), sort);
    return null_reply();
  });
  table.sync("resources_select", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    PEMROW_TRY(id, c.optional_arg<std::string>("id"));
    res->select(page, std::move(id));
    return null_reply();
  });
  table.sync("resources_snapshot", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    // Leaves the text last sent to the page alone, so a later publish still sends its event if the
    // view differs from that text.
    return json::write_compact(res->snapshot(page));
  });
  table.sync("ports_set", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(filter, c.optional_arg<PortsFilter>("filter"));
    PEMROW_TRY(search, c.optional_arg<std::string>("search"));
    res->set_ports(filter, std::move(search));
    return null_reply();
  });
  table.sync("ports_toggle", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(group, c.arg<std::string>("group"));
    res->toggle_ports_group(group);
    return null_reply();
  });
  table.sync("disk_refresh", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    runtime::spawn_on(res->hub()->executor(), disk_usage_task(res));
    return null_reply();
  });
  table.sync("resources_pull", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(reference, c.arg<std::string>("reference"));
    // The reply tells nothing of the outcome: a reference that cannot be split shows as the failed
    // phase in the pull view.
    res->pull(std::move(reference));
    return null_reply();
  });
  table.sync("resources_pull_reset", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    res->pull_reset();
    return null_reply();
  });
  table.sync("resources_pull_cancel", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    res->pull_cancel();
    return null_reply();
  });
}

void setup_resources(shell::Shell& app, const std::shared_ptr<Hub>& hub) {
  static std::once_flag once;
  // The command table is filled once per process, however often setup runs. The handlers capture
  // no page object but find it through the call's state, so they can be registered before it
  // exists.
  std::call_once(once, [] { register_resources_commands(commands::command_table()); });
  auto viewers = app.state<windows::Viewers>();
  // The emit callback runs while the page object holds the resources lock, so it must not call
  // back into that object. It captures the shell by reference, so the shell must outlive the
  // callback.
  auto page = std::make_shared<ResourcesPage>(
      hub, [&app](const std::string& name, const std::string& payload) { app.emit_text(name, payload); },
      [viewers] {
        // Without the viewers' state the window counts as closed, and the ticker then stops
        // republishing.
        if (!viewers) return false;
        std::lock_guard lock(viewers->lock);
        return viewers->slots[windows::Viewers::main_window];
      });
  app.manage(page);
  ResourcesPage::start(page);
  // A chosen sheet entry of a resource menu: the page opens the sheet.
  add_menu_listener([&app](const std::string& id) {
    // Ids that do not name a sheet are passed over.
    if (auto request = read_sheet_menu_id(id)) app.emit_text("resources:sheet", sheet_request_payload(*request));
  });
}

}  // namespace pemrow::resources
