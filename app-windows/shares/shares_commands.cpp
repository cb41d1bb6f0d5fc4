/*
 * Connects the window's commands to the shares code and starts the polling loop. Handlers take the
 * hub and arguments they need from the call, work on a snapshot of the shared state and wrap the
 * result in a reply. Sync entries return the reply directly, while task entries are coroutines
 * that can wait for the command-line program, a pipe or a dialog. settings_context and switch_ui
 * build the callbacks through which the settings and polling code reaches the hub, the store and
 * the user.
 */
#include "app-windows/shares/shares_commands.h"

#include <boost/asio/use_awaitable.hpp>

#include "app-windows/commands/toast.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/shares/conflict_launch.h"
#include "app-windows/shares/conflicts.h"
#include "app-windows/present/git_note.h"
#include "app-windows/shares/polling.h"
#include "app-windows/shares/polling_switch.h"
#include "app-windows/shares/share_run.h"
#include "app-windows/shares/shares_card.h"
#include "app-windows/windows/open_windows.h"
#include "core/runtime/runtime.h"
#include "platform/shell/await_main.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/message_box.h"

namespace pemrow::shares {

namespace {

using commands::Call;
using commands::Reply;

// The callbacks carry what they need: a copy of the data root for running the program, and a
// shared hub pointer that keeps the hub alive for change notices. The store is a plain pointer to
// the one shares_store() hands out, so the context does not own it.
SettingsContext settings_context(const std::shared_ptr<Hub>& hub) {
  return SettingsContext{
      .run = [root = hub->data_root()](std::vector<std::string> args) { return pipes::run_cli(root, std::move(args)); },
      .store = &shares_store(),
      .changed = [hub] { notify_shares_changed(*hub); },
  };
}

Task<Reply> conflicts_of(std::shared_ptr<Hub> hub, std::string path) {
  // This local copy lives in the coroutine frame across the request below; share points into it
  // and is read again after the wait.
  SharesState state = shares_snapshot();
  const Share* share = nullptr;
  if (state.shares) {
    for (const Share& s : *state.shares) {
      if (s.path == path) {
        share = &s;
        break;
      }
    }
  }
  // Covers both a list not yet held and a path that is not in it; no request is sent.
  if (!share) co_return fail(i18n::translate("machine.machinePresenter.stateNotKnownYet"));
  auto reply = co_await pipes::get_json<nlohmann::json>(hub->docker_pipe(), conflicts_path(*share));
  if (!reply) co_return fail(reply.error());
  co_return commands::value_reply(conflict_rows(share->path, *reply));
}

// The body of ask reads window through its closure, so the SwitchUi must still exist when that
// task runs.
SwitchUi switch_ui(std::shared_ptr<Hub> hub, std::string window) {
  return SwitchUi{
      .ask = [window](std::string caption, std::string text) -> Task<bool> {
        // Wraps the callback-style dialog: the answer given to done becomes the bool that
        // await_main returns to the coroutine.
        std::function<void(std::function<void(bool)>)> ask = [window, caption, text](std::function<void(bool)> done) {
          shell::ask_yes_no_async(window, caption, text, std::move(done));
        };
        co_return co_await shell::await_main<bool>(std::move(ask), boost::asio::use_awaitable);
      },
      .copy = [](std::string text) -> Task<bool> {
        std::function<void(std::function<void(bool)>)> copy = [text](std::function<void(bool)> done) {
          // The write has finished when done is called; only success or failure is passed on, not
          // the error itself.
          done(shell::write_clipboard_text(text).has_value());
        };
        co_return co_await shell::await_main<bool>(std::move(copy), boost::asio::use_awaitable);
      },
      .toast = [hub](std::string text, bool error) { emit_toast(hub->emit(), std::move(text), error); },
  };
}

}  // namespace

void register_shares_commands(commands::CommandTable& table) {
  table.sync("shares_card", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    return commands::value_reply(build_shares_card(hub->vm_state(), shares_snapshot(), hub->devcontainer_names()));
  });
  table.task("shares_conflicts", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
    PEMROW_CO_TRY(path, c.arg<std::string>("path"));
    co_return co_await conflicts_of(std::move(hub), std::move(path));
  });
  table.sync("shares_open", [](Call& c) -> Reply {
    PEMROW_TRY(path, c.arg<std::string>("path"));
    // The path comes from the caller, so it is opened only if the current snapshot knows it as a
    // conflict copy. A refusal gives the same null reply as an opened file.
    if (!is_conflict_copy(path, shares_snapshot())) return commands::null_reply();
    if (auto argv = conflict_open_argv(path)) spawn_detached(*argv);
    return commands::null_reply();
  });
  table.sync("shares_reveal", [](Call& c) -> Reply {
    PEMROW_TRY(path, c.arg<std::string>("path"));
    if (is_conflict_copy(path, shares_snapshot())) show_in_file_manager(path);
    return commands::null_reply();
  });
  table.task("shares_open_settings", [](Call c) -> Task<Reply> {
    windows::open_settings_window(c.app());
    co_return commands::null_reply();
  });
  table.task("shares_settings", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    SettingsContext context = settings_context(hub);
    SyncSettingVM view = co_await shares_settings(std::move(context));
    co_return commands::value_reply(view);
  });
  table.task("shares_settings_set", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
    PEMROW_CO_TRY(on, c.arg<bool>("on"));
    SettingsContext context = settings_context(hub);
    // The view comes from the configuration read again after the write, so its value can differ
    // from the one asked for.
    SyncSettingVM view = co_await shares_settings_set(std::move(context), on);
    co_return commands::value_reply(view);
  });
  table.sync("shares_run", [](Call& c) -> Reply {
    PEMROW_TRY(sources, c.arg<std::vector<std::string>>("sources"));
    // Needs no hub: the shared snapshot, the home folder and the default probe are enough.
    return commands::value_reply(shares_run(sources, shares_snapshot(), home_folder()));
  });
  table.task("shares_polling", [](Call c) -> Task<Reply> {
    PEMROW_CO_TRY(window, c.window());
    PEMROW_CO_TRY(hub, c.state<Hub>("hub"));
    PEMROW_CO_TRY(id, c.arg<std::string>("id"));
    SwitchUi ui = switch_ui(hub, std::move(window));
    // The user learns the outcome through the callbacks in ui, so the reply carries nothing.
    co_await polling_switch(std::move(ui), hub, std::move(id));
    co_return commands::null_reply();
  });
  table.sync("shares_devcontainer_copy", [](Call& c) -> Reply {
    PEMROW_TRY(hub, c.state<Hub>("hub"));
    PEMROW_TRY(kind, c.arg<std::string>("kind"));
    std::optional<Devcontainer> which;
    if (kind == "compose") which = Devcontainer::compose;
    if (kind == "image") which = Devcontainer::image;
    // The match is exact, so "Compose" is as unknown as any other word: nothing is copied and no
    // toast appears.
    if (!which) return commands::null_reply();
    // The toast confirms a copy that succeeded; after a failed write the reply is null without
    // one.
    if (shell::write_clipboard_text(devcontainer_opt_out(*which))) {
      emit_toast(hub->emit(), i18n::translate(*which == Devcontainer::compose ? "windows.git.copiedCompose" : "windows.git.copiedImage"),
                 false);
    }
    return commands::null_reply();
  });
}

// Ties the polling loop to the troubleshooting window through a shared flag, which both the window
// callback and the loop keep alive.
void start_shares_polling(shell::Shell& app, const std::shared_ptr<Hub>& hub) {
  auto troubleshooting = std::make_shared<TroubleshootingOpen>();
  // Runs on changes to any window; send_if_changed drops repeated values, so other windows opening
  // or closing don't wake the loop.
  auto follow = [&app, troubleshooting] { troubleshooting->open.send_if_changed(app.window_open("troubleshooting")); };
  app.on_windows_changed(follow);
  // Called once by hand before the loop starts, because the callback reports only later changes
  // and a window already open would otherwise go unnoticed.
  follow();
  Hub::spawn_loop(hub, poll_shares(hub, troubleshooting));
}

}  // namespace pemrow::shares
