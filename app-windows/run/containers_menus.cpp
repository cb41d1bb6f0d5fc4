/*
 * Splits a menu id at its first bar into a prefix and a rest, and turns the pair into a clipboard
 * write, an opened link or work on the hub. Removals pass through a question box first; the action
 * is spawned only after a Yes. An id without a bar, or with an unknown prefix, does nothing.
 */
#include "app-windows/run/containers_menus.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/hub/hub.h"
#include "app-windows/commands/list_commands.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/present/containers_menu_items.h"
#include "app-windows/run/edit_container.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/message_box.h"
#include "platform/shell/open_url.h"

namespace pemrow {

namespace {

// Counts UTF-8 characters, not bytes: the inner loop skips continuation bytes (10xxxxxx), so a cut
// never splits a character. For "aéb" and 2, the cut moves to 1, then 3. Shorter text comes back
// whole.
std::string first_chars(const std::string& text, size_t count) {
  size_t cut = 0, chars = 0;
  while (cut < text.size() && chars < count) {
    cut += 1;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut += 1;
    chars += 1;
  }
  return text.substr(0, cut);
}

std::optional<std::string> main_owner(shell::Shell& app) {
  if (app.has_window("main")) return std::string("main");
  return std::nullopt;
}

}  // namespace

void confirm_remove(shell::Shell& app, std::shared_ptr<Hub> hub, std::string action, std::string target,
                    std::string display_name) {
  // A target the hub has no container for, such as a group's project, gets the plain text.
  auto model = hub->container(target);
  const char* key = model && is_live(model->state) ? "actions.containerActions.removeTheRunningContainerItIsStoppedFirstIts"
                                                   : "actions.containerActions.removeTheContainerItsAnonymousVolumesAreKept";
  std::string text = i18n::translate_with_args(key, {display_name});
  if (!shell::ask_yes_no(main_owner(app), i18n::translate("common.remove"), text)) return;
  spawn_container_action(std::move(hub), std::move(action), std::move(target));
}

void handle_run_menu_event(shell::Shell& app, const std::string& id) {
  size_t bar = id.find('|');
  if (bar == std::string::npos) return;
  std::string prefix = id.substr(0, bar);
  std::string rest = id.substr(bar + 1);
  auto hub = app.state<Hub>();
  size_t second = rest.find('|');
  // Only `act` may hold a second bar. The target is all that follows it:
  // "act|container.stop|odd|id" stops "odd|id".
  if (second != std::string::npos) {
    if (prefix != "act" || !hub) return;
    spawn_container_action(hub, rest.substr(0, second), rest.substr(second + 1));
    return;
  }
  // Copying and opening need no hub, so they come before the null check that guards the later
  // branches.
  if (prefix == "copy") {
    (void)shell::write_clipboard_text(rest);
  } else if (prefix == "open") {
    shell::shell_open_url(rest);
  } else if (!hub) {
    return;
  } else if (prefix == "run") {
    if (rest == "stopAll") {
      ports_stop_all(app, hub);
    } else if (rest == "expandAll") {
      hub->expand_all_groups();
    } else if (rest == "collapseAll") {
      hub->collapse_all_groups(hub->project_names());
    }
  } else if (prefix == "remove") {
    auto model = hub->container(rest);
    confirm_remove(app, hub, "container.remove", rest, model ? model->name : first_chars(rest, 12));
  } else if (prefix == "remove-group") {
    confirm_remove(app, hub, "group.remove", rest, rest);
  } else if (prefix == "edit") {
    // Detached, so the menu handler returns at once; the coroutine keeps its own hub pointer and
    // id, but only a reference to the shell.
    boost::asio::co_spawn(hub->executor(), run::edit_container(app, hub, rest), boost::asio::detached);
  }
}

}  // namespace pemrow
