#pragma once
// The main and settings windows, and the Viewers state that tells the hub whether a window showing
// live data exists.

#include <functional>
#include <mutex>

#include "platform/shell/shell.h"

namespace pemrow::windows {

struct Viewers {
  enum Slot { main_window = 0, panel = 1 };
  std::mutex lock;
  bool slots[2] = {false, false};
  // Receives the viewing flag on every set (the hub's viewing channel once the hub exists).
  std::function<void(bool viewing)> on_viewing;

  // Stores the flag and sends viewing (main window or panel) on every call, changed or not. The
  // value is sent under the lock so that two racing sets cannot leave a stale value behind.
  void set(Slot slot, bool on);
};

// Shows the main window: brings an existing one forward, else builds it. Any thread.
void open_main_window(shell::Shell& shell);

// Shows the settings window, titled in the language current when it is built. Any thread.
void open_settings_window(shell::Shell& shell);

}  // namespace pemrow::windows
