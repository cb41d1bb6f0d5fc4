/*
 * Runs the tray icon, its menu and the panel window, and answers the pages' commands for them. One
 * process-wide Tray holds the actions, the panel's anchor and the icon's state. Panel events from
 * the hub update the icon state and ask for a new drawing, while menu picks and page commands go
 * out through the stored TrayActions. Functions that may run before create_tray make the Tray
 * themselves, with its actions still empty.
 */
#include "app-windows/app/tray.h"

#include <gtk/gtk.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <memory>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/panel/panel_window.h"
#include "app-windows/panel/tray_render.h"
#include "app-windows/theme/system.h"
#include "app-windows/theme/theme_watch.h"
#include "app-windows/windows/open_windows.h"
#include "platform/shell/main_thread.h"
#include "platform/tray/tray_icon.h"
#include "platform/tray/window_geometry.h"

namespace pemrow::app {
namespace {

// Process-wide tray state: set up once by the set-up step, then read from any thread.
struct Tray {
  TrayActions actions;
  panel::PanelAnchor anchors;
  panel::TrayIconState icon;
  // A single worker, so the posted drawings run one after the other in the order they were asked
  // for.
  boost::asio::thread_pool renders{1};  // drawing and writing images stay off the main thread
};
Tray* tray = nullptr;

void start_render() {
  if (!tray) return;
  // The lambda captures nothing and reads the global pointer, which is not reset once set.
  boost::asio::post(tray->renders, [] { panel::render_tray_icon(tray->icon); });
}

// The windows follow the apps' light or dark setting (GTK's theme is one for the whole program).
void reapply_theme() {
  // The setting is read on the calling thread, which can be the theme watch's; only the GTK call
  // is posted, as GTK must be used from the main thread.
  bool dark = !theme::apps_use_light_theme();
  shell::post_to_main([dark] {
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  });
}

panel::PanelWindowHooks panel_hooks(shell::Shell& shell) {
  return {
      .create_window = [&shell](std::function<void(panel::PanelWindowEvent)> events) -> Status {
        // Created hidden and without a frame. The height is a starting value; panel_resize later
        // passes on the height that the page reports.
        shell::WindowOptions options{.label = panel::panel_label,
                                     .page = "panel.html",
                                     .title = "Pemrow",
                                     .width = panel::panel_width,
                                     .height = 420,
                                     .resizable = false,
                                     .visible = false,
                                     .decorations = false,
                                     .always_on_top = true,
                                     .skip_taskbar = true};
        auto made = shell.create_window(options, [events = std::move(events)](shell::WindowEvent event) {
          // The panel code needs to know of lost focus and destruction only, so the remaining
          // window events become `other`.
          events(event == shell::WindowEvent::focus_lost  ? panel::PanelWindowEvent::focus_lost
                 : event == shell::WindowEvent::destroyed ? panel::PanelWindowEvent::destroyed
                                                          : panel::PanelWindowEvent::other);
        });
        // A web view lays its page out only while its window is mapped: the panel waits out of
        // sight until its page has measured itself and reported its height.
        if (made) platform::map_out_of_sight(panel::panel_label);
        return made;
      },
      .set_viewer = [&shell](bool on) {
        // This feeds the same Viewers state that drives the hub's viewing flag, so an open panel
        // counts as a viewer just as the main window does.
        if (auto viewers = shell.state<windows::Viewers>()) viewers->set(windows::Viewers::panel, on);
      },
  };
}

panel::PanelActions panel_actions(shell::Shell& shell) {
  // The tray must exist by now, which the caller sees to. The actions are copied into the result,
  // so the result does not depend on this reference.
  const TrayActions& a = tray->actions;
  return {
      .close_panel = [] { shell::run_on_main(panel::close_panel); },
      .open_main_window = [&shell] { windows::open_main_window(shell); },
      .open_settings_window = [&shell] { windows::open_settings_window(shell); },
      .quit = [&shell] { shell.exit(0); },
      .expand = a.expand_panel,
      .start_engine = a.start_engine,
      .stop_all_containers = a.stop_all_containers,
      .show_updates = a.show_updates,
      .select = a.select,
      .run_action = a.run_action,
  };
}

// The icon gives no rectangle: the pointer, which has just picked the menu entry near the icon,
// stands in for it; without a pointer, the bottom-right corner of the primary work area.
panel::Rect icon_rectangle() {
  if (auto pointer = platform::pointer_position()) return {pointer->x, pointer->y, 1, 1};
  if (auto area = platform::work_area_at({0, 0})) return {area->x + area->width - 1, area->y + area->height - 1, 1, 1};
  // With neither a pointer nor a work area the caller gets a default rectangle.
  return {};
}

}  // namespace

Status create_tray(shell::Shell& shell, TrayActions actions) {
  if (!tray) tray = new Tray;  // lives until exit, like the icon
  // Stored before the icon is created, because a menu pick reads them.
  tray->actions = std::move(actions);
  using i18n::translate;
  // The labels are translated at this point, so the locale must have been resolved earlier;
  // app_main does so before it builds the shell.
  platform::TrayIconOptions options{
      .id = "pemrow",
      .tooltip = "Pemrow",
      .menu = {{"panel", translate("app.windowState.status")},
               {"open", translate("menubar.statusMenu.openPemrow")},
               {"vm.start", translate("actions.vMActions.startContainerServices")},
               {"vm.stop", translate("actions.vMActions.stopContainerServices")},
               {"stopAll", translate("menubar.statusMenu.stopAllContainers")},
               {},
               {"settings", translate("common.settingsPrompt")},
               {"updates", translate("app.updates.checkForUpdates")},
               {},
               {"quit", translate("menubar.statusMenu.quitPemrow"), true, "Ctrl+Q"}},
      .secondary_entry = "panel",
      .on_menu = [&shell](const std::string& id) {
        // The panel entry is handled here; the other ids go to the menu_event action, which
        // app_main connects to the menu dispatcher.
        if (id == "panel") toggle_tray_panel(shell);
        else if (tray->actions.menu_event) tray->actions.menu_event(id);
      },
  };
  if (auto made = platform::create_tray_icon(std::move(options)); !made) return made;
  // The icon's size follows the display's scale; a new scale is drawn at the next render.
  panel::set_tray_scale(platform::primary_scale());
  // There may be no default screen; the icon then keeps the scale set above.
  if (GdkScreen* screen = gdk_screen_get_default()) {
    // The unary plus turns the lambda into a plain function pointer, which the C signal interface
    // needs; it therefore cannot capture anything.
    g_signal_connect(screen, "monitors-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer) { panel::set_tray_scale(platform::primary_scale()); }), nullptr);
  }
  return {};
}

void start_theme_watch(shell::Shell& shell, std::string_view panel_view_json) {
  (void)shell;
  if (!tray) tray = new Tray;
  // From here each panel payload that the hub emits reaches the icon state, with start_render as
  // the way to request a drawing.
  panel::set_panel_view_listener([](std::string_view payload) { panel::on_panel_event(tray->icon, payload, start_render); });
  // An empty view is replaced by an empty JSON object, so that the panel code is still given valid
  // JSON.
  panel::on_panel_event(tray->icon, panel_view_json.empty() ? std::string_view("{}") : panel_view_json, start_render);
  // Applied once directly, so the windows do not wait for the watch to report something.
  reapply_theme();
  auto started = theme::start_theme_watch_thread([] {
    reapply_theme();
    if (tray) panel::render_tray_icon(tray->icon);
  });
  // A watch that fails to start is reported and nothing more: the program goes on with the theme
  // applied above.
  if (!started) std::fprintf(stderr, "theme: watch the system theme: %s\n", long_text(started.error()).c_str());
}

void toggle_tray_panel(shell::Shell& shell) {
  if (!tray) tray = new Tray;
  panel::toggle_panel(tray->anchors, panel_hooks(shell), icon_rectangle());
}

namespace {

// The argument `key` of a command as a JSON value, or the bridge's binding error as the reply.
const nlohmann::json* argument(shell::CommandMessage& message, const char* key) {
  // A null result means that the error reply has already been given, so the caller must return
  // without a second one. A valid result points into the message's own arguments and lasts no
  // longer than they do.
  if (message.raw) {
    message.reply.error(shell::invalid_args_error(message.name, key, "expected a value but the command used a bytes payload"));
    return nullptr;
  }
  auto it = message.args.find(key);
  if (it == message.args.end()) {
    message.reply.error(shell::missing_key_error(message.name, key));
    return nullptr;
  }
  return &*it;
}

}  // namespace

// Returns false only for an unknown name, before any reply. True means that the message has been
// answered, be it with an error.
bool handle_tray_command(shell::Shell& shell, shell::CommandMessage& message) {
  const std::string& name = message.name;
  if (name == "theme_material") {
    auto material = theme::material_name(theme::material_for_window(message.window));
    // A window without a material gets JSON null, not an error.
    message.reply.ok(material ? nlohmann::json(*material) : nlohmann::json(nullptr));
    return true;
  }
  if (name == "panel_resize") {
    const nlohmann::json* height = argument(message, "height");
    if (!height) return true;
    // Whole numbers pass as well as fractions: 420 and 420.5 are both read as a double.
    if (!height->is_number()) {
      message.reply.error(shell::invalid_args_error(name, "height", "invalid type: expected f64"));
      return true;
    }
    if (!tray) tray = new Tray;
    panel::panel_resize(tray->anchors, height->get<double>());
    message.reply.ok(nullptr);
    return true;
  }
  // The name is tested before the argument is looked up; otherwise an unknown command would be
  // answered with a missing-key error instead of being passed back.
  if (name != "panel_action" && name != "keyboard_shortcut") return false;
  const nlohmann::json* action = argument(message, "action");
  if (!action) return true;
  if (!action->is_string()) {
    message.reply.error(shell::invalid_args_error(name, "action", "invalid type: expected a string"));
    return true;
  }
  // Must come before panel_actions, which reads the tray's actions through this pointer.
  if (!tray) tray = new Tray;
  auto actions = panel_actions(shell);
  if (name == "panel_action") panel::perform_panel_action(actions, action->get<std::string>());
  else panel::perform_keyboard_shortcut(actions, action->get<std::string>());
  // The reply carries no result of the action, only that it was handed over.
  message.reply.ok(nullptr);
  return true;
}

}  // namespace pemrow::app
