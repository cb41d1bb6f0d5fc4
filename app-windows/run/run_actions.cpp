/*
 * Carries out the actions of the run window and the troubleshooting page: starting and restarting
 * the engine, installing or updating WSL, and showing, copying or logging diagnostics.
 * perform_run_action picks a coroutine by the action's text. Restarts and WSL changes may ask
 * first and are then spawned as tasks of their own, so the action ends without waiting for them.
 * Desktop calls hop to the main thread, and failed commands surface as toasts. Where WSL is probed
 * before a republish, that order lets the views see the new record.
 */
#include "app-windows/run/run_actions.h"

#include <atomic>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <iostream>
#include <sys/stat.h>

#include <gio/gio.h>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/commands/toast.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/present/readiness.h"
#include "core/runtime/runtime.h"
#include "link/child_run/child_run.h"
#include "platform/child_environment.h"
#include "platform/shell/await_main.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/message_box.h"
#include "platform/shell/open_url.h"

namespace pemrow {

namespace {

// Belongs to the process, not to a window, so closing and reopening the window does not start the
// engine again.
std::atomic<bool> first_open_handled{false};

// The question and the work handed to the main thread are named before they are awaited: g++ 12
// mishandles temporaries inside a co_await expression.
Task<bool> ask(std::optional<std::string> owner, std::string caption, std::string text) {
  // Captures copies, since the question is run by the main thread and not at this point.
  std::function<void(std::function<void(bool)>)> question = [owner, caption, text](std::function<void(bool)> done) {
    shell::ask_yes_no_async(owner, caption, text, done);
  };
  bool yes = co_await shell::await_main<bool>(std::move(question), boost::asio::use_awaitable);
  co_return yes;
}

// Runs `work` on the main thread and awaits its result.
template <class T>
Task<T> on_main(std::function<T()> work) {
  // `work` runs inside this callback on the main thread; `done` carries its value back to the
  // waiting coroutine.
  std::function<void(std::function<void(T)>)> start = [work](std::function<void(T)> done) { done(work()); };
  T result = co_await shell::await_main<T>(std::move(start), boost::asio::use_awaitable);
  co_return result;
}

// Opens a file with the desktop's default application for it (main thread).
bool open_file(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  GAppLaunchContext* launch = g_app_launch_context_new();
  // The launched application would otherwise inherit this process's environment, including the
  // variables meant to stay out of child processes.
  for (const std::string& name : platform::kept_from_children()) g_app_launch_context_unsetenv(launch, name.c_str());
  gboolean ok = g_app_info_launch_default_for_uri(uri, launch, nullptr);
  g_object_unref(launch);
  g_free(uri);
  g_object_unref(file);
  return ok;
}

// The failure is shown here, so callers only need the bool to decide whether to go on.
Task<bool> run_cli_or_toast(Hub& hub, std::vector<std::string> args) {
  auto out = co_await pipes::run_cli(hub.data_root(), std::move(args));
  if (out) co_return true;
  emit_toast(hub.emit(), short_text(out.error()), true);
  co_return false;
}

// Only a config.toml that is plainly absent asks for an initialisation; a file that exists but
// cannot be read must not be initialised over.
// Argument lists are built outside the coroutines: g++ 12 cannot keep a braced list in a coroutine
// frame.
std::vector<std::string> init_args() { return {"init"}; }
std::vector<std::string> start_args() { return {"start", "--no-wait", "--json"}; }
std::vector<std::string> stop_args() { return {"stop", "--json"}; }
std::vector<std::string> wsl_args(bool update) {
  if (update) return {"--update"};
  // Installs WSL itself without adding a Linux distribution.
  return {"--install", "--no-distribution"};
}

bool config_missing(const std::filesystem::path& root) {
  struct stat st {};
  // errno is meaningful only after a failed stat, hence the order of the tests. A permission error
  // gives false, so the start is tried without an initialisation.
  return ::stat((root / "config.toml").c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

VmState current_vm_state(Hub& hub) { return hub.vm_state(); }

void run_window_opened(std::shared_ptr<Hub> hub) {
  // Each opening probes and republishes, so the page notices programs installed or removed since
  // the last one.
  WslPresence presence = probe_wsl_presence();
  hub->republish();
  // The flag is set even when the programs are missing, so installing them and reopening the
  // window does not start the engine by itself.
  if (first_open_handled.exchange(true)) return;
  if (presence.wsl && presence.wslc) runtime::spawn(start_engine_task(std::move(hub)));
}

TroubleshootingVM run_troubleshooting(Hub& hub) {
  VmState vm = current_vm_state(hub);
  // Probes anew instead of using the stored pair, so the page shows what is installed now.
  return troubleshooting_view(vm, probe_wsl_presence(), hub.data_root());
}

// Each awaited result is held in a variable: g++ 12 corrupts the coroutine frame when a `co_await`
// sits inside an `if` condition or its result is dropped, and the program then aborts as the task
// ends.
Task<void> start_engine_task(std::shared_ptr<Hub> hub) {
  if (config_missing(hub->data_root())) {
    bool initialised = co_await run_cli_or_toast(*hub, init_args());
    // A failed initialisation has already shown its toast; a start after it would only add a
    // second error.
    if (!initialised) co_return;
  }
  bool started = co_await run_cli_or_toast(*hub, start_args());
  (void)started;
}

Task<void> restart_engine_task(std::shared_ptr<Hub> hub) {
  // An engine that is not live has nothing to stop, so the restart is then a plain start. If the
  // stop fails, no start follows.
  if (current_vm_state(*hub).live) {
    bool stopped = co_await run_cli_or_toast(*hub, stop_args());
    if (!stopped) co_return;
  }
  bool started = co_await run_cli_or_toast(*hub, start_args());
  (void)started;
}

Task<void> run_wsl_task(std::shared_ptr<Hub> hub, std::vector<std::string> args, bool update) {
  // On Linux the WSL program is `wsl` on the program search path.
  // A named spec: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  platform::ChildSpec spec;
  spec.program = "wsl";
  spec.args = std::move(args);
  auto ran = co_await runtime::run_child(std::move(spec));
  // Probed before the result is examined, because even a failed run may have changed what is
  // installed.
  probe_wsl_presence();
  hub->republish();
  if (!ran) {
    emit_toast(hub->emit(), short_text(ran.error()), true);
    co_return;
  }
  // Follows the shell's convention for signals: a child ended by signal 9 gives 137. A signalled
  // run thus counts as failed whatever its exit code holds.
  int code = ran->exit.signal ? 128 + ran->exit.signal : ran->exit.code;
  if (code != 0) {
    emit_toast(hub->emit(), i18n::translate_with_args("windows.wsl.failed", {static_cast<int64_t>(static_cast<int32_t>(code))}), true);
    co_return;
  }
  emit_toast(hub->emit(), i18n::translate(update ? "windows.wsl.updated" : "windows.wsl.installed"), false);
  // Only an update goes on to start the engine; an install ends with its toast.
  if (update) spawn_vm_action(hub, "vm.start");
}

void open_troubleshooting_window(shell::Shell& app) {
  // The closure holds a reference to the shell, which must therefore outlive work queued for the
  // main thread.
  shell::run_on_main([&app] {
    shell::WindowOptions options;
    options.label = "troubleshooting";
    options.page = "troubleshooting.html";
    options.title = i18n::translate("common.troubleshooting");
    options.width = 600;
    options.height = 460;
    options.min_width = 480;
    options.min_height = 360;
    if (auto made = app.create_window(options); !made) {
      std::cerr << "app: open Troubleshooting: " << long_text(made.error()) << "\n";
    }
  });
}

namespace {

Task<void> open_host_log(std::shared_ptr<Hub> hub) {
  std::filesystem::path log = host_log_path(hub->data_root());
  // A missing log and a failed launch both give false and so share one toast. The && keeps a
  // missing file from being handed to the desktop.
  std::function<bool()> open = [log] { return std::filesystem::is_regular_file(log) && open_file(log); };
  bool opened = co_await on_main<bool>(std::move(open));
  if (!opened) emit_toast(hub->emit(), i18n::translate_with_args("windows.troubleshooting.noLog", {log.string()}), true);
}

Task<void> copy_summary(shell::Shell& app, std::shared_ptr<Hub> hub) {
  std::vector<std::string> lines = last_log_lines(host_log_path(hub->data_root()), 40);
  // Uses the stored WSL pair, so copying does not trigger a new probe once one is recorded.
  std::string summary = troubleshoot_summary(current_vm_state(*hub), wsl_presence(), lines);
  std::function<bool()> copy = [summary] { return shell::write_clipboard_text(summary).has_value(); };
  bool copied = co_await on_main<bool>(std::move(copy));
  // The page hears only of success; a failed clipboard write sends no event.
  if (copied) app.emit("troubleshootCopied", nullptr);
}

Task<void> restart_after_asking(std::shared_ptr<Hub> hub, std::optional<std::string> owner) {
  // Asks only when running work would be interrupted; with no stoppable container the restart goes
  // ahead at once.
  if (!hub->stoppable_container_ids().empty()) {
    std::string caption = i18n::translate("actions.vMActions.restartContainerServices");
    std::string text = i18n::translate("actions.vMActions.restartConfirm");
    bool yes = co_await ask(owner, std::move(caption), std::move(text));
    if (!yes) co_return;
  }
  runtime::spawn(restart_engine_task(hub));
}

Task<void> wsl_after_asking(std::shared_ptr<Hub> hub, bool update, std::optional<std::string> owner) {
  std::string caption = i18n::translate(update ? "windows.wsl.updateTitle" : "windows.wsl.installTitle");
  std::string text = i18n::translate(update ? "windows.wsl.updateMessage" : "windows.wsl.installMessage");
  bool yes = co_await ask(owner, std::move(caption), std::move(text));
  // Spawned, not awaited, as an install can take long. A "no" ends here without a message.
  if (yes) runtime::spawn(run_wsl_task(hub, wsl_args(update), update));
}

void bring_up_troubleshooting(shell::Shell& app) {
  shell::run_on_main([&app] {
    // The check runs on the main thread together with what follows from it, so an open window is
    // restored and focused instead of being created twice.
    if (app.has_window("troubleshooting")) {
      app.window_op("troubleshooting", shell::WindowOp::unminimize);
      app.window_op("troubleshooting", shell::WindowOp::focus);
    } else {
      open_troubleshooting_window(app);
    }
  });
}

}  // namespace

Task<void> perform_run_action(shell::Shell& app, std::string action, std::optional<std::string> owner) {
  auto hub = app.state<Hub>();
  // Without a hub the action is dropped silently, and so is a text that matches no branch below.
  if (!hub) co_return;
  if (action == "log") {
    co_await open_host_log(hub);
  } else if (action == "copy") {
    co_await copy_summary(app, hub);
  } else if (action == "vm.start") {
    // WSL may have been installed since the last probe, so the record is refreshed before the
    // start is spawned.
    probe_wsl_presence();
    hub->republish();
    spawn_vm_action(hub, "vm.start");
  } else if (action == "vm.restart") {
    co_await restart_after_asking(hub, owner);
  } else if (action == "wsl.install" || action == "wsl.update") {
    co_await wsl_after_asking(hub, action == "wsl.update", owner);
  } else if (action == "wsl.page") {
    shell::shell_open_url(wsl_install_page);
  } else if (action == "troubleshoot") {
    bring_up_troubleshooting(app);
  }
}

}  // namespace pemrow
