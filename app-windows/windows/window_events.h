#pragma once
// Listeners of the destruction of a window, by label, for areas that keep state per window (the
// log view and the terminals close with the window that showed them).

#include <functional>
#include <string>

namespace pemrow {

using WindowDestroyedListener = std::function<void(const std::string& label)>;

// Registers a listener for the life of the process.
void add_window_destroyed_listener(WindowDestroyedListener listener);
// Hands a destroyed window's label to every listener, in the order they were registered.
void dispatch_window_destroyed(const std::string& label);

}  // namespace pemrow
