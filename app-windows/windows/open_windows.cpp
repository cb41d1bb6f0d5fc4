/*
 * Opens the main and settings windows on the main thread, bringing forward a window whose label
 * already exists. The main window's Viewers slot turns on once the window is built and off when it
 * is destroyed, after which its label goes to the destruction listeners. A close request can raise
 * a toast about the tray, shown once.
 */
#include "app-windows/windows/open_windows.h"

#include <cstdio>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/prefs/prefs.h"
#include "app-windows/windows/window_events.h"
#include "platform/shell/main_thread.h"

namespace pemrow::windows {

void Viewers::set(Slot slot, bool on) {
  std::lock_guard guard(lock);
  slots[slot] = on;
  // The callback runs with the lock held, so it must not call set again: the mutex is not
  // recursive and would deadlock. Clearing main_window while panel is still on sends true.
  if (on_viewing) on_viewing(slots[main_window] || slots[panel]);
}

namespace {

void on_main_window_event(shell::Shell& shell, shell::WindowEvent event) {
  if (event == shell::WindowEvent::destroyed) {
    // The slot is cleared first, so the listeners run after the viewing flag has been sent.
    if (auto viewers = shell.state<Viewers>()) viewers->set(Viewers::main_window, false);
    dispatch_window_destroyed("main");
    return;
  }
  if (event != shell::WindowEvent::close_requested) return;
  auto prefs = shell.state<prefs::Prefs>();
  if (!prefs) return;
  {
    std::lock_guard guard(prefs->lock);
    // Testing and setting the flag under one lock lets only one of two close requests go on to the
    // toast. The lock is released before the text is translated and emitted.
    if (!prefs->settings.keep_running_in_tray || prefs->settings.tray_hint_shown) return;
    prefs->settings.tray_hint_shown = true;
    // A failed save is ignored: the flag stays on in memory, so the hint is not repeated.
    (void)save_settings(prefs->root, prefs->settings);
  }
  shell.emit("toast", nlohmann::json{{"text", i18n::translate("settings.windows.trayHint")}, {"error", false}});
}

}  // namespace

void open_main_window(shell::Shell& shell) {
  // The task holds only a reference, so `shell` must still be alive when the main thread runs it.
  shell::run_on_main([&shell] {
    if (shell.has_window("main")) {
      shell.window_op("main", shell::WindowOp::unminimize);
      shell.window_op("main", shell::WindowOp::show);
      shell.window_op("main", shell::WindowOp::focus);
      return;
    }
    auto built = shell.create_window(
        shell::WindowOptions{.label = "main", .page = "index.html", .title = "Pemrow", .width = 1180, .height = 760,
                             .min_width = 880, .min_height = 560},
        [&shell](shell::WindowEvent event) { on_main_window_event(shell, event); });
    if (!built) {
      std::fprintf(stderr, "app: open the main window: %s\n", long_text(built.error()).c_str());
      return;
    }
    // Reached only after a successful build; bringing an existing window forward leaves the slot
    // as it was.
    if (auto viewers = shell.state<Viewers>()) viewers->set(Viewers::main_window, true);
  });
}

void open_settings_window(shell::Shell& shell) {
  shell::run_on_main([&shell] {
    if (shell.has_window("settings")) {
      shell.window_op("settings", shell::WindowOp::unminimize);
      shell.window_op("settings", shell::WindowOp::focus);
      return;
    }
    // Built without an event handler: this window has no Viewers slot and does not count towards
    // viewing.
    auto built = shell.create_window(shell::WindowOptions{.label = "settings",
                                                          .page = "settings.html",
                                                          .title = i18n::translate("settings.settingsModel.general"),
                                                          .width = 640,
                                                          .height = 500,
                                                          .resizable = false,
                                                          .minimizable = false,
                                                          .maximizable = false});
    if (!built) std::fprintf(stderr, "app: open Settings: %s\n", long_text(built.error()).c_str());
  });
}

}  // namespace pemrow::windows
