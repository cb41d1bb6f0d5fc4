#pragma once
// Native popup menus over a page, and the routing of a chosen entry's id to every menu-event
// listener (each acts only on its own id forms). Menus are built and shown on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/menu_entry.h"

namespace pemrow {

// Pops the entries up on the window labelled `window`, at the mouse pointer. Any thread; the menu
// is built on the main thread. A menu that cannot be built or shown is dropped silently.
void show_context_menu(const std::string& window, std::vector<MenuEntry> entries);

using MenuListener = std::function<void(const std::string& id)>;

// Registers a listener of every chosen menu id, for the life of the process.
void add_menu_listener(MenuListener listener);
// Hands a chosen id to every listener, in the order they were registered (main thread).
void dispatch_menu_event(const std::string& id);

#ifdef PEMROW_TEST_HOOKS
// The entries of the last menu shown (test builds), so a test can choose among them.
std::vector<MenuEntry> last_shown_menu();
#endif

}  // namespace pemrow
