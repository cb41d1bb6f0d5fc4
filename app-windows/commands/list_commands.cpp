/*
 * Opens the container list's context menus and runs the stop-all flow in two forms, one that
 * blocks on the question and one that awaits it. Both take the ids from the hub first, put their
 * count in the question and, on a yes, pass that same list to stop_each. A container that becomes
 * stoppable while the question is open is therefore left out.
 */
#include "app-windows/commands/list_commands.h"

#include <boost/asio/use_awaitable.hpp>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/commands/context_menu.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/containers_menu_items.h"
#include "platform/shell/await_main.h"
#include "platform/shell/message_box.h"

namespace pemrow {

namespace {

// Without a main window the question is asked with no owner.
std::optional<std::string> main_owner(shell::Shell& app) {
  if (app.has_window("main")) return std::string("main");
  return std::nullopt;
}

std::string stop_all_question(size_t count) {
  return i18n::translate_with_args("containers.stopAll.confirm", {static_cast<int64_t>(count)});
}

void stop_each(shell::Shell& app, const std::shared_ptr<Hub>& hub, const std::vector<std::string>& ids) {
  // Nothing is awaited or returned here, so the callers don't learn whether a stop succeeded.
  for (const std::string& id : ids) spawn_container_action(hub, "container.stop", id);
}

}  // namespace

void row_menu(const std::string& window, Hub& hub, const std::string& id) {
  auto model = hub.container(id);
  if (!model) return;
  show_context_menu(window, row_menu_items(*model));
}

void group_menu(const std::string& window, const std::string& project, const std::vector<std::string>& actions) {
  show_context_menu(window, group_menu_items(project, actions));
}

void ports_stop_all(shell::Shell& app, std::shared_ptr<Hub> hub) {
  std::vector<std::string> ids = hub->stoppable_container_ids();
  if (ids.empty()) return;
  if (!shell::ask_yes_no(main_owner(app), i18n::translate("present.vMPresenter.stopAllContainers"), stop_all_question(ids.size()))) {
    return;
  }
  stop_each(app, hub, ids);
}

Task<void> ports_stop_all_task(shell::Shell& app, std::shared_ptr<Hub> hub) {
  std::vector<std::string> ids = hub->stoppable_container_ids();
  if (ids.empty()) co_return;
  std::string caption = i18n::translate("present.vMPresenter.stopAllContainers");
  std::string question = stop_all_question(ids.size());
  // Named before it is awaited: g++ 12 mishandles temporaries inside a co_await expression.
  std::function<void(std::function<void(bool)>)> ask = [&app, caption, question](std::function<void(bool)> done) {
    // `done` carries the answer back to the waiting coroutine. `app` is captured by reference and
    // must outlive the question; the two texts are copies.
    shell::ask_yes_no_async(main_owner(app), caption, question, done);
  };
  // The coroutine is suspended here; its own shared_ptr keeps the hub alive until the stops are
  // started.
  bool yes = co_await shell::await_main<bool>(std::move(ask), boost::asio::use_awaitable);
  if (yes) stop_each(app, hub, ids);
}

}  // namespace pemrow
