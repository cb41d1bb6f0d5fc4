/*
 * Turns the panel's view into the tray icon's image and tooltip. on_panel_event stores the status
 * parsed from a payload and asks for a render; render_tray_icon then has plan_render compare that
 * status with what was last planned, and draws or sets only what differs. A separate listener slot
 * passes raw payloads on to whoever registered.
 */
#include "app-windows/panel/tray_render.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "app-windows/theme/system.h"
#include "platform/tray/tray_icon.h"

namespace pemrow::panel {
namespace {

std::mutex render_lock;  // renders never overlap
std::atomic<double> display_scale{1.0};
std::atomic<unsigned> image_serial{0};

std::mutex listener_lock;
std::function<void(std::string_view)> panel_view_listener;

}  // namespace

RenderPlan plan_render(TrayIconState& state, bool light_taskbar, int size) {
  std::lock_guard guard(state.lock);
  RenderPlan plan;
  RenderInputs inputs{state.status.badge, light_taskbar, state.status.stopped, size};
  // The inputs are recorded as they are planned, so a second call with the same status, theme and
  // size plans no drawing.
  if (state.last_render != inputs) {
    state.last_render = inputs;
    plan.draw = inputs;
  }
  if (state.last_tooltip != state.status.tooltip) {
    state.last_tooltip = state.status.tooltip;
    plan.tooltip = state.status.tooltip;
  }
  return plan;
}

int tray_icon_size(double scale) {
  // Scales below 1 count as 1, and 1.25 gives 120 dpi and so 20 pixels. Infinity and not-a-number
  // pass through the max and end at 16.
  double dpi = std::max(scale * 96.0, 96.0);
  if (!std::isfinite(dpi)) return 16;
  return static_cast<int>(std::lround(static_cast<float>(dpi * 16.0 / 96.0)));
}

// Zero, negative and not-a-number scales fall back to 1.
void set_tray_scale(double scale) { display_scale = scale > 0 ? scale : 1.0; }
double tray_scale() { return display_scale; }

void render_tray_icon(TrayIconState& state) {
  // Checked before planning, since a plan made without an icon would mark the image as drawn.
  if (!platform::tray_icon_exists()) return;
  std::lock_guard guard(render_lock);
  RenderPlan plan = plan_render(state, theme::system_uses_light_theme(), tray_icon_size(tray_scale()));
  if (plan.draw) {
    auto font = theme::load_badge_font();
    theme::GlyphImage image = theme::draw_tray_glyph(
        {plan.draw->badge, plan.draw->light_taskbar, plan.draw->stopped, plan.draw->size}, font.get());
    // A new name for every image, so tray hosts that cache by name load it again. The folder is
    // the user's, shared by every instance (one per data root): the process id in the name keeps
    // the others from overwriting the file this one shows, or removing it.
    if (auto folder = platform::tray_image_folder()) {
      std::string path = *folder + "/pemrow-" + std::to_string(::getpid()) + "-" + std::to_string(++image_serial) + ".png";
      if (theme::write_png(image, path)) platform::set_tray_icon_png(path);
    }
  }
  if (plan.tooltip) platform::set_tray_icon_tooltip(*plan.tooltip);
}

void on_panel_event(TrayIconState& state, std::string_view payload, const std::function<void()>& start_render) {
  // With exceptions off, malformed text gives a discarded value, and the previous status stays.
  nlohmann::json view = nlohmann::json::parse(payload, nullptr, false);
  if (view.is_discarded()) return;
  TrayStatus status = tray_status_from_panel(view);
  {
    std::lock_guard guard(state.lock);
    state.status = std::move(status);
  }
  // Called after the lock is released, because plan_render takes the same lock and the render may
  // run right here.
  start_render();
}

}  // namespace pemrow::panel

namespace pemrow::panel {

void set_panel_view_listener(std::function<void(std::string_view payload)> listener) {
  std::lock_guard guard(listener_lock);
  panel_view_listener = std::move(listener);
}

void notify_panel_view(std::string_view payload) {
  std::function<void(std::string_view)> listener;
  {
    std::lock_guard guard(listener_lock);
    // The copy is called outside the lock, so a listener may register another one without a
    // deadlock. A listener just replaced can therefore still receive a payload.
    listener = panel_view_listener;
  }
  if (listener) listener(payload);
}

}  // namespace pemrow::panel
