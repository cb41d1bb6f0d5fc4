/*
 * Keeps one mutex-guarded list of listeners for the process and calls them with a destroyed
 * window's label.
 */
#include "app-windows/windows/window_events.h"

#include <mutex>
#include <vector>

namespace pemrow {

namespace {

std::mutex& listeners_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<WindowDestroyedListener>& listeners() {
  static std::vector<WindowDestroyedListener> all;
  return all;
}

}  // namespace

void add_window_destroyed_listener(WindowDestroyedListener listener) {
  std::lock_guard guard(listeners_lock());
  listeners().push_back(std::move(listener));
}

void dispatch_window_destroyed(const std::string& label) {
  // The listeners run from a copy with the lock released, so one may register another without
  // deadlock; the newcomer is first called at the next dispatch.
  std::vector<WindowDestroyedListener> copy;
  {
    std::lock_guard guard(listeners_lock());
    copy = listeners();
  }
  for (const auto& listener : copy) listener(label);
}

}  // namespace pemrow
