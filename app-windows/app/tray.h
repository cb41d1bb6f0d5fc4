#pragma once
// The tray: its icon and menu, the tray panel window, the theme the windows and the icon follow,
// and the commands the panel page and the global shortcuts send.

#include <functional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "platform/shell/bridge.h"
#include "platform/shell/shell.h"

namespace pemrow::app {

// What the tray's menu and the panel do through other areas of the program. An action whose area
// is not there does nothing.
struct TrayActions {
  // Every menu entry but the panel's goes to the program's menu-event listeners.
  std::function<void(const std::string& id)> menu_event;
  std::function<void()> start_engine;          // vm.start
  std::function<void()> stop_all_containers;   // asks first, on the main window
  std::function<void()> show_updates;          // app.install-update
  std::function<void()> expand_panel;          // Hub::set_panel_expanded
  std::function<void(const std::string& id)> select;
  std::function<void(const std::string& action)> run_action;
};

// Builds the tray icon and its menu in the current language (main thread, once, by the set-up
// step). The menu's entry "panel" (also the icon's middle click) opens the tray panel: the icon
// has no left click on Linux.
Status create_tray(shell::Shell& shell, TrayActions actions);

// Wires the icon to the panel view and the theme: the listener of the program's own `panel` event
// (see notify_panel_view), the first status from the current view, the first render, and the
// `theme-watch` thread that re-applies the theme and re-renders after every change.
void start_theme_watch(shell::Shell& shell, std::string_view panel_view_json);

// Opens the tray panel, or closes it when open (the menu entry "panel"). Main thread.
void toggle_tray_panel(shell::Shell& shell);


// The commands panel_resize, panel_action, keyboard_shortcut and theme_material; false for others.
bool handle_tray_command(shell::Shell& shell, shell::CommandMessage& message);

}  // namespace pemrow::app
