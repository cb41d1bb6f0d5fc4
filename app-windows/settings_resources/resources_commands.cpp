/*
 * Connects the named commands to the pane. Each handler first gets the pane through resources_of,
 * which builds it from the Hub on first use, then reads its arguments and calls the matching
 * method. Only open answers with a model; the others answer null, and later models go out through
 * the emit callback set up here.
 */
#include "app-windows/settings_resources/resources_commands.h"

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/settings_resources/resources_pane.h"
#include "core/runtime/runtime.h"

namespace pemrow::commands {
namespace {

using settings_resources::Resources;

// The pane's state, made and registered by whichever command comes first.
Result<std::shared_ptr<Resources>> resources_of(Call& c) {
  if (auto existing = c.app().state<Resources>()) return existing;
  PEMROW_TRY(hub, c.state<Hub>("hub"));
  // emit keeps this plain pointer, so the Shell must outlive the pane's last publication.
  shell::Shell* app = &c.app();
  // Held weakly so that the pane does not keep the Hub alive; once the Hub is gone, the machine
  // reads as a default VmState.
  std::weak_ptr<Hub> weak = hub;
  settings_resources::PaneHost host{
      .vm_state = [weak] {
        auto h = weak.lock();
        return h ? h->vm_state() : VmState{};
      },
      .data_root = [root = hub->data_root()] { return root; },
      .emit = [app](const std::string& model) { app->emit_text("settingsResources", model); },
      .program = pipes::cli_path(),
  };
  c.app().manage(std::make_shared<Resources>(std::move(host), runtime::executor()));
  return c.app().state<Resources>();
}

}  // namespace

void register_settings_resources_commands(CommandTable& table) {
  table.sync("settings_resources_open", [](Call& c) -> Reply {
    PEMROW_TRY(pane, resources_of(c));
    return value_reply(pane->open());
  });
  table.sync("settings_resources_refresh", [](Call& c) -> Reply {
    PEMROW_TRY(pane, resources_of(c));
    PEMROW_TRY(focus, c.arg<bool>("focus"));
    pane->refresh(focus);
    return null_reply();
  });
  table.sync("settings_resources_set", [](Call& c) -> Reply {
    PEMROW_TRY(pane, resources_of(c));
    // Both arguments are read before set runs, so a failure in either leaves the form untouched.
    PEMROW_TRY(key, c.arg<std::string>("key"));
    PEMROW_TRY(value, c.arg<std::int64_t>("value"));
    pane->set(key, value);
    return null_reply();
  });
  table.sync("settings_resources_apply", [](Call& c) -> Reply {
    PEMROW_TRY(pane, resources_of(c));
    pane->apply();
    return null_reply();
  });
  table.sync("settings_resources_revert", [](Call& c) -> Reply {
    PEMROW_TRY(pane, resources_of(c));
    pane->revert();
    return null_reply();
  });
}

}  // namespace pemrow::commands
