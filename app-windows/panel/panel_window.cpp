/*
 * Runs the life of the tray panel window and carries out the actions of its page. toggle_panel has
 * a hidden window built and records its anchor, and panel_resize later fits, places and shows that
 * window from the same anchor. Closing only destroys the window: the destroyed event then resets
 * the shown flag and turns the viewer off, so each way of closing ends alike.
 */
#include "app-windows/panel/panel_window.h"

#include <cstdio>

#include "platform/tray/window_geometry.h"

namespace pemrow::panel {
namespace {

// Whether the panel has been shown by a `panel_resize` (it may be mapped out of sight before).
// Main thread only.
bool panel_shown = false;

Rect to_rect(const platform::ScreenRect& r) { return {r.x, r.y, r.width, r.height}; }

// Moves the panel to its place by the anchor, when the work area and the outer size are known.
void place(const PanelAnchor::Anchor& anchor) {
  // Without a work area or a frame the window stays where it is.
  if (!anchor.work_area) return;
  auto frame = platform::window_frame(panel_label);
  if (!frame) return;
  Point at = place_panel(anchor.tray, frame->width, frame->height, *anchor.work_area);
  platform::move_window(panel_label, {at.x, at.y});
}

// Calling an empty std::function throws, so an unset action is skipped instead.
void call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

void toggle_panel(PanelAnchor& anchors, const PanelWindowHooks& hooks, Rect icon) {
  if (platform::window_exists(panel_label)) {
    platform::destroy_window(panel_label);  // its destroyed event turns the viewer off
    return;
  }
  // Cleared before the window exists, so a focus loss reported while the new panel is still hidden
  // cannot close it.
  panel_shown = false;
  // The hooks are captured by value because window events arrive after this call has returned.
  auto made = hooks.create_window([hooks](PanelWindowEvent event) { on_panel_window_event(hooks, event); });
  if (!made) {
    std::fprintf(stderr, "app: open the panel: %s\n", long_text(made.error()).c_str());
    return;
  }
  PanelAnchor::Anchor anchor{icon, std::nullopt};
  if (auto area = platform::work_area_at({icon.x, icon.y})) anchor.work_area = to_rect(*area);
  place(anchor);
  {
    std::lock_guard guard(anchors.lock);
    anchors.anchor = anchor;
  }
  if (hooks.set_viewer) hooks.set_viewer(true);
}

void panel_resize(PanelAnchor& anchors, double height) {
  if (!platform::window_exists(panel_label)) return;
  platform::resize_window(panel_label, panel_width, fit_panel_height(height));
  {
    // The lock is held through place, which works on a reference into the shared anchor.
    std::lock_guard guard(anchors.lock);
    if (anchors.anchor) place(*anchors.anchor);
  }
  // Shown only after fitting and placing, so the panel does not appear at its old place or size
  // first.
  platform::show_and_focus_window(panel_label);
  panel_shown = true;
}

void on_panel_window_event(const PanelWindowHooks& hooks, PanelWindowEvent event) {
  switch (event) {
    case PanelWindowEvent::focus_lost:
      // A panel still hidden (its page has not reported its height yet) stays.
      if (panel_shown && platform::window_visible(panel_label)) platform::destroy_window(panel_label);
      break;
    case PanelWindowEvent::destroyed:
      panel_shown = false;
      if (hooks.set_viewer) hooks.set_viewer(false);
      break;
    case PanelWindowEvent::other:
      break;
  }
}

void close_panel() { platform::destroy_window(panel_label); }

void perform_panel_action(const PanelActions& a, const std::string& action) {
  if (action == "open") {
    call(a.close_panel);
    call(a.open_main_window);
  } else if (action == "quit") {
    call(a.quit);
  } else if (action == "close") {
    call(a.close_panel);
  } else if (action == "expand") {
    call(a.expand);
  } else if (action == "settings") {
    call(a.close_panel);
    call(a.open_settings_window);
  } else if (action == "vm.start") {
    call(a.start_engine);
  } else if (action == "stopAllContainers") {
    call(a.close_panel);
    call(a.stop_all_containers);
  } else if (action == "app.install-update") {
    call(a.close_panel);
    call(a.show_updates);
  } else if (action.starts_with("select:")) {
    call(a.close_panel);
    call(a.open_main_window);
    // Drops the seven characters of the prefix: "select:abc" passes "abc", and a bare "select:"
    // passes an empty id.
    if (a.select) a.select(action.substr(7));
  } else {
    // Any other name, even an empty one, closes the panel and is handed on unchanged.
    call(a.close_panel);
    if (a.run_action) a.run_action(action);
  }
}

void perform_keyboard_shortcut(const PanelActions& actions, const std::string& action) {
  if (action == "open" || action == "quit" || action == "settings" || action == "stopAllContainers") {
    perform_panel_action(actions, action);
  }
}

}  // namespace pemrow::panel
