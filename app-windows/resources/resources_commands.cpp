#include "app-windows/resources/resources_commands.h"

#include <mutex>

#include "app-windows/app/windows.h"
#include "app-windows/commands/dispatcher.h"
#include "app-windows/resources/resources_page.h"

namespace pemrow::resources {

using commands::Call;
using commands::null_reply;
using commands::Reply;

void register_resources_commands(commands::CommandTable& table) {
  table.sync("resources_show", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
    PEMROW_TRY(shown, c.arg<bool>("shown"));
    if (shown)
      res->show_page(page);
    else if (res->visible_page() == page)  // a page hidden after another was shown leaves that one
      res->show_page(std::nullopt);
    return null_reply();
  });
  table.sync("resources_set", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(page, c.arg<std::string>("page"));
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
    return json::write_compact(res->snapshot(page));
  });
  table.sync("resources_pull", [](Call& c) -> Reply {
    PEMROW_TRY(res, c.state<ResourcesPage>("res"));
    PEMROW_TRY(reference, c.arg<std::string>("reference"));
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
  std::call_once(once, [] { register_resources_commands(commands::command_table()); });
  auto viewers = app.state<app::Viewers>();
  auto page = std::make_shared<ResourcesPage>(
      hub, [&app](const std::string& name, const std::string& payload) { app.emit_text(name, payload); },
      [viewers] {
        if (!viewers) return false;
        std::lock_guard lock(viewers->lock);
        return viewers->slots[app::Viewers::main_window];
      });
  app.manage(page);
  ResourcesPage::start(page);
}

}  // namespace pemrow::resources
