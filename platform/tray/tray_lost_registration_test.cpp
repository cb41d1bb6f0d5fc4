// The indicator library's lost registration, forced: its request for the session bus is held back
// until its watch of the host's name has answered, so it asks for the host's proxy with no bus (what
// a loaded machine does now and then). The tray must still show its item, menu and clicks.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/tray/tray_icon.h"
#include "platform/tray/tray_test_desktop.h"
#include "tests/desktop_session/status_notifier_host.h"
#include "tests/test_env/test_env.h"

namespace {

// The indicator's bus request, held while `hold_indicator_bus` is set.
struct HeldBusRequest {
  GBusType type;
  GCancellable* cancellable;
  GAsyncReadyCallback callback;
  gpointer user_data;
};
bool hold_indicator_bus = false;
std::optional<HeldBusRequest> held;
int proxies_without_bus = 0;

template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Whether `callback` lies in the indicator library (GLib's own requests pass through untouched).
bool from_indicator(GAsyncReadyCallback callback) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(callback), &info) && info.dli_fname && std::strstr(info.dli_fname, "appindicator");
}

}  // namespace

// These replace GLib's functions for the indicator library, which calls them through the program.
extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  if (hold_indicator_bus && from_indicator(callback)) {
    hold_indicator_bus = false;
    held = HeldBusRequest{type, cancellable, callback, user_data};
    return;
  }
  real<decltype(g_bus_get)>("g_bus_get")(type, cancellable, callback, user_data);
}

extern "C" void g_dbus_proxy_new(GDBusConnection* connection, GDBusProxyFlags flags, GDBusInterfaceInfo* info, const gchar* name,
                                 const gchar* path, const gchar* interface, GCancellable* cancellable, GAsyncReadyCallback callback,
                                 gpointer user_data) {
  if (!connection) ++proxies_without_bus;
  real<decltype(g_dbus_proxy_new)>("g_dbus_proxy_new")(connection, flags, info, name, path, interface, cancellable, callback,
                                                       user_data);
}

namespace pemrow::platform {
namespace {

using testing::StatusNotifierHost;

TEST(TrayIcon, RecoversARegistrationTheIndicatorLost) {
  pemrow::testing::TestEnv env;
  auto desktop = start_tray_test_desktop();
  ASSERT_TRUE(desktop) << long_text(desktop.error());
  auto& host = desktop->host;

  std::vector<std::string> clicked;
  hold_indicator_bus = true;
  ASSERT_TRUE(create_tray_icon({.id = "pemrow",
                                .tooltip = "Pemrow",
                                .menu = {{"open", "Open Pemrow"}, {}, {"quit", "Quit Pemrow"}},
                                .secondary_entry = "open",
                                .on_menu = [&](const std::string& id) { clicked.push_back(id); }}));
  ASSERT_TRUE(held) << "the indicator's bus request was not seen";
  ASSERT_TRUE(StatusNotifierHost::spin_until([] { return proxies_without_bus > 0; }))
      << "the host's name never reached the indicator";
  real<decltype(g_bus_get)>("g_bus_get")(held->type, held->cancellable, held->callback, held->user_data);

  auto folder = tray_image_folder();
  ASSERT_TRUE(folder) << long_text(folder.error());
  std::string image = *folder + "/lost-1.png";
  std::ofstream(image) << "png";
  set_tray_icon_png(image);
  set_tray_icon_tooltip("Pemrow \u00B7 1 running");

  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return host->has_item(); })) << "the item never registered";
  testing::TrayItem item;
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = host->read_item();
    if (read) item = *read;
    return read && item.status == "Active" && item.title == "Pemrow \u00B7 1 running";
  }));
  EXPECT_EQ(item.id, "pemrow");
  EXPECT_EQ(item.icon_name, "lost-1");

  auto menu = host->read_menu();
  ASSERT_TRUE(menu) << long_text(menu.error());
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].label, "Open Pemrow");
  ASSERT_TRUE(host->click((*menu)[2].id));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace pemrow::platform
