/*
 * Drives one tray icon from creation to a menu click and checks each step as the desktop's host
 * reads it. Changes go through the setters, which only queue them for the main loop, so each check
 * waits with spin_until before it compares. The steps build on one another: the second image
 * replaces the first, and the click uses the menu read earlier. The tray lives as long as the
 * process, so a later create_tray_icon in the same process is refused.
 */
#include "platform/tray/tray_icon.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/tray/tray_test_desktop.h"
#include "tests/desktop_session/status_notifier_host.h"
#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

using testing::StatusNotifierHost;

TEST(TrayIcon, HostReadsTheMenuAndClicksReachTheProgram) {
  pemrow::testing::TestEnv env;
  auto desktop = start_tray_test_desktop();
  ASSERT_TRUE(desktop) << long_text(desktop.error());
  auto& host = desktop->host;

  std::vector<std::string> clicked;
  ASSERT_TRUE(create_tray_icon({.id = "pemrow",
                                .tooltip = "Pemrow",
                                .menu = {{"open", "Open Pemrow"},
                                         {"vm.stop", "Stop Container Services", false},
                                         {},
                                         {"quit", "Quit Pemrow", true, "Ctrl+Q"}},
                                .secondary_entry = "open",
                                .on_menu = [&](const std::string& id) { clicked.push_back(id); }}));
  EXPECT_TRUE(tray_icon_exists());
  EXPECT_FALSE(create_tray_icon({.id = "again"}));

  // The image arrives from another thread, as renders do; only then does the item show.
  auto folder = tray_image_folder();
  ASSERT_TRUE(folder) << long_text(folder.error());
  // The mask drops the set-id and sticky bits, leaving the 0700 that tray_image_folder asks for.
  EXPECT_EQ(std::filesystem::status(*folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  std::string first = *folder + "/glyph-1.png", second = *folder + "/glyph-2.png";
  for (const auto& path : {first, second}) std::ofstream(path) << "png";
  // The join ends before this thread can run its main loop again, so one queued apply_pending
  // takes both changes.
  std::thread([&] {
    set_tray_icon_png(first);
    set_tray_icon_tooltip("Pemrow \u00B7 3 running");
  }).join();

  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return host->has_item(); })) << "the item never registered";
  testing::TrayItem item;
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = host->read_item();
    if (read) item = *read;
    return read && item.status == "Active" && item.title == "Pemrow \u00B7 3 running";
  }));
  EXPECT_EQ(item.id, "pemrow");
  // show_png splits the path: the stem becomes the icon name, the folder its theme path.
  EXPECT_EQ(item.icon_name, "glyph-1");
  EXPECT_EQ(item.icon_theme_path, *folder);

  set_tray_icon_png(second);
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = host->read_item();
    return read && read->icon_name == "glyph-2";
  }));
  // apply_png switches the icon and removes the old file in one callback.
  EXPECT_FALSE(std::filesystem::exists(first)) << "the replaced image was left behind";

  auto menu = host->read_menu();
  ASSERT_TRUE(menu) << long_text(menu.error());
  // The entry with an empty id counts too, as the separator at index 2.
  ASSERT_EQ(menu->size(), 4u);
  EXPECT_EQ((*menu)[0].label, "Open Pemrow");
  EXPECT_FALSE((*menu)[1].enabled);
  EXPECT_EQ((*menu)[2].type, "separator");
  EXPECT_EQ((*menu)[3].label, "Quit Pemrow");

  set_tray_menu_entry("vm.stop", "Stop Everything", true);
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = host->read_menu();
    return read && read->size() == 4 && (*read)[1].label == "Stop Everything" && (*read)[1].enabled;
  }));

  // The host clicks by the id it read; on_activate reports the program's own, "quit".
  ASSERT_TRUE(host->click((*menu)[3].id));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace pemrow::platform
