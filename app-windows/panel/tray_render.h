#pragma once
// Keeps the tray icon in step with the tray panel's view and the theme: the `panel` listener
// stores the status, and every render draws the glyph again only when its inputs changed (badge,
// taskbar mode, stopped flag, size) and gives the icon its tooltip only when that changed.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app-windows/panel/tray_status.h"

namespace pemrow::panel {

struct RenderInputs {
  theme::TrayBadge badge;
  bool light_taskbar = false;
  bool stopped = false;
  int size = 16;

  bool operator==(const RenderInputs&) const = default;
};

// One per process, shared by the `panel` listener, the render jobs and the theme watcher.
struct TrayIconState {
  std::mutex lock;
  TrayStatus status;                        // the latest status (empty until the first view)
  std::optional<RenderInputs> last_render;  // never rendered yet
  std::optional<std::string> last_tooltip;
};

struct RenderPlan {
  std::optional<RenderInputs> draw;    // what to draw, when anything changed
  std::optional<std::string> tooltip;  // the tooltip to give, when it changed
};

// Decides under the state's lock what a render must do, and records it as done.
RenderPlan plan_render(TrayIconState& state, bool light_taskbar, int size);

// The icon size for a display scale: 16 pixels at 96 DPI, in proportion above it.
int tray_icon_size(double scale);

// The display scale the icon is drawn for (kept by the main thread, read by renders).
void set_tray_scale(double scale);
double tray_scale();

// Re-renders the tray icon from the state: draws and hands over a new image, sets the tooltip.
// Blocking work (drawing, writing the image): run it on the blocking pool or the theme watcher.
// Renders never overlap.
void render_tray_icon(TrayIconState& state);

// The listener of the program's `panel` event: a payload that is not JSON is ignored; otherwise
// the status is replaced and a render is started with `start_render`.
void on_panel_event(TrayIconState& state, std::string_view payload, const std::function<void()>& start_render);

// The program's own `panel` event reaches the tray through one process-wide listener: whoever
// emits the panel view calls notify_panel_view (any thread).
void set_panel_view_listener(std::function<void(std::string_view payload)> listener);
void notify_panel_view(std::string_view payload);

}  // namespace pemrow::panel
