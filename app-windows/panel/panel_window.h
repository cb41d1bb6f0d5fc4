#pragma once
// The tray panel window: a small undecorated window that stays on top, opens next to the tray icon
// (hidden until its page reports its height), is fitted and placed by `panel_resize`, and goes away
// when it loses the focus. Main thread only, except where said.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app-windows/panel/place_panel.h"
#include "core/error/error.h"

namespace pemrow::panel {

inline constexpr const char* panel_label = "panel";

// Where the panel belongs: the icon's rectangle and the work area of its monitor, in physical
// pixels. Kept after the panel closes, replaced at the next opening.
struct PanelAnchor {
  struct Anchor {
    Rect tray;
    std::optional<Rect> work_area;
  };
  std::mutex lock;
  std::optional<Anchor> anchor;
};

enum class PanelWindowEvent { focus_lost, destroyed, other };

struct PanelWindowHooks {
  // Builds the hidden panel window (label "panel", page "panel.html"); its events go to `events`.
  std::function<Status(std::function<void(PanelWindowEvent)> events)> create_window;
  // Viewers' panel slot: on while the panel exists.
  std::function<void(bool on)> set_viewer;
};

// Closes the panel when it exists; else opens it by `icon` (physical pixels).
void toggle_panel(PanelAnchor& anchors, const PanelWindowHooks& hooks, Rect icon);

// Fits the panel to the page's height (120 ... 900 logical pixels, 360 wide), places it by its
// anchor, shows and focuses it. Nothing happens without a panel.
void panel_resize(PanelAnchor& anchors, double height);

void on_panel_window_event(const PanelWindowHooks& hooks, PanelWindowEvent event);

void close_panel();

// What the panel's actions and the global shortcuts do beyond the panel itself.
struct PanelActions {
  std::function<void()> close_panel;  // any thread: hands the close to the main thread
  std::function<void()> open_main_window;
  std::function<void()> open_settings_window;
  std::function<void()> quit;
  std::function<void()> expand;
  std::function<void()> start_engine;
  std::function<void()> stop_all_containers;
  std::function<void()> show_updates;
  std::function<void(const std::string& id)> select;
  std::function<void(const std::string& action)> run_action;
};

// Carries out one action of the panel page (`panel_action`).
void perform_panel_action(const PanelActions& actions, const std::string& action);

// A global shortcut (`keyboard_shortcut`): only open, quit, settings and stopAllContainers act.
void perform_keyboard_shortcut(const PanelActions& actions, const std::string& action);

}  // namespace pemrow::panel
