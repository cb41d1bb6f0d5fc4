// The real pemrow-app on a private desktop (Xvfb and a session bus) with a stand-in tray host: the
// icon registers with its image and menu, the menu's entries reach the program, and the panel
// opens out of the menu, takes its size from its page, is placed inside the screen and closes
// again. (Closing on focus loss is tested with the panel window alone: without a window manager
// the X server's focus is too unsteady for a whole program.) The menu opens the main and settings
// windows, and closing the last window keeps the program in the tray, or ends it when keeping it
// running is off.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/desktop_session/status_notifier_host.h"
#include "tests/desktop_session/x_windows.h"
#include "tests/test_env/test_env.h"

namespace pemrow::app {
namespace {

using testing::StatusNotifierHost;

TEST(TrayEndToEnd, IconMenuAndPanel) {
  pemrow::testing::TestEnv env;
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  auto host = StatusNotifierHost::start();
  ASSERT_TRUE(host) << long_text(host.error());

  auto log = env.dir() / "app.log";
  auto app = platform::spawn_child({.program = PEMROW_APP_PATH,
                                    .args = {"--background"},
                                    .env = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"LANG", "C.UTF-8"}},
                                    .log_to = log});
  ASSERT_TRUE(app) << long_text(app.error());
  auto app_log = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // The icon registers and turns active once its first image is drawn.
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return (*host)->has_item(); }))
      << "no tray item registered\n" << app_log();
  testing::TrayItem item;
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = (*host)->read_item();
    if (read) item = *read;
    return read && item.status == "Active";
  })) << "the icon never became active\n" << app_log();
  EXPECT_EQ(item.id, "pemrow");
  // The tooltip follows the hub's panel view: "Pemrow", or "Pemrow · " and its state line.
  EXPECT_TRUE(item.title == "Pemrow" || item.title.starts_with("Pemrow \u00B7 ")) << item.title;
  auto image = std::filesystem::path(item.icon_theme_path) / (item.icon_name + ".png");
  EXPECT_TRUE(std::filesystem::exists(image)) << image;

  // The menu, in English, with the panel's entry first.
  auto menu = (*host)->read_menu();
  ASSERT_TRUE(menu) << long_text(menu.error());
  std::vector<std::string> labels;
  for (const auto& entry : *menu) labels.push_back(entry.type == "separator" ? "--" : entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Status", "Open Pemrow", "Start Container Services", "Stop Container Services",
                                              "Stop All Containers", "--", "Settings…", "Check for Updates…", "--",
                                              "Quit Pemrow"}));

  auto x = testing::XWindows::open();
  ASSERT_TRUE(x);
  // The panel: a viewable window titled "Pemrow", 360 pixels wide.
  auto panels = [&] {
    std::vector<testing::WindowFrame> found;
    for (const auto& frame : x->viewable("Pemrow")) {
      if (frame.width == 360 && frame.x > -1000 && frame.y > -1000) found.push_back(frame);  // on screen
    }
    return found;
  };

  // "Status" opens the panel: hidden until its page reports its height, then shown at 360 wide.
  ASSERT_TRUE((*host)->click(testing::menu_item_id(*menu, "Status")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return panels().size() == 1; }))
      << "the panel never showed\n" << app_log();
  testing::WindowFrame panel = panels().front();
  EXPECT_GE(panel.height, 120);
  EXPECT_LE(panel.height, 900);
  // Inside the screen, 12 pixels from its edges at least.
  EXPECT_GE(panel.x, 12);
  EXPECT_GE(panel.y, 12);
  EXPECT_LE(panel.x + panel.width, 1280 - 12);
  EXPECT_LE(panel.y + panel.height, 800 - 12);

  // "Status" again closes it.
  ASSERT_TRUE((*host)->click(testing::menu_item_id(*menu, "Status")));
  EXPECT_TRUE(StatusNotifierHost::spin_until([&] { return panels().empty(); })) << "the panel stayed\n" << app_log();
  x.reset();

  // "Quit Pemrow" ends the program with code 0.
  ASSERT_TRUE((*host)->click(testing::menu_item_id(*menu, "Quit Pemrow"))) << app_log();
  auto ended = app->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << "code " << ended->code << " signal " << ended->signal << "\n" << app_log();
}

// Two instances side by side (each with a data root of its own): each icon shows an image file of
// its own, which the other neither overwrites nor removes.
TEST(TrayEndToEnd, TwoInstancesShowImagesOfTheirOwn) {
  pemrow::testing::TestEnv env;
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  auto host = StatusNotifierHost::start();
  ASSERT_TRUE(host) << long_text(host.error());

  std::vector<platform::ChildProcess> apps;
  for (const char* name : {"a", "b"}) {
    auto app = platform::spawn_child({.program = PEMROW_APP_PATH,
                                      .args = {"--root", (env.dir() / name).string(), "--background"},
                                      .env = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"LANG", "C.UTF-8"}},
                                      .log_to = env.dir() / (std::string(name) + ".log")});
    ASSERT_TRUE(app) << long_text(app.error());
    apps.push_back(std::move(*app));
  }
  std::vector<std::filesystem::path> images;
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    images.clear();
    for (std::size_t i = 0; i < (*host)->item_count(); ++i) {
      auto item = (*host)->read_item(i);
      if (!item || item->status != "Active") return false;
      images.push_back(std::filesystem::path(item->icon_theme_path) / (item->icon_name + ".png"));
    }
    return images.size() == 2;
  })) << "the two icons never both showed";
  EXPECT_NE(images[0], images[1]);
  for (const auto& image : images) EXPECT_TRUE(std::filesystem::exists(image)) << image;
}

// The program on its own data root, with its tray icon registered and its menu read.
struct TrayProgram {
  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<StatusNotifierHost> host;
  std::optional<platform::ChildProcess> app;
  std::vector<testing::TrayMenuItem> menu;
  std::filesystem::path log;
  std::string app_log() const {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

void start_tray_program(TrayProgram& program, const std::filesystem::path& root) {
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  program.session = std::move(*session);
  auto host = StatusNotifierHost::start();
  ASSERT_TRUE(host) << long_text(host.error());
  program.host = std::move(*host);
  program.log = root.parent_path() / "app.log";
  auto app = platform::spawn_child({.program = PEMROW_APP_PATH,
                                    .args = {"--background", "--root", root.string()},
                                    .env = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"LANG", "C.UTF-8"}},
                                    .log_to = program.log});
  ASSERT_TRUE(app) << long_text(app.error());
  program.app = std::move(*app);
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return program.host->has_item(); }))
      << "no tray item registered\n" << program.app_log();
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto menu = program.host->read_menu();
    if (menu) program.menu = *menu;
    return menu && testing::menu_item_id(program.menu, "Quit Pemrow") >= 0;
  })) << "no menu\n" << program.app_log();
}

// The main window is the one titled "Pemrow" that is 1180 wide (the panel has the title too).
constexpr int main_width = 1180;
bool main_window_shown(testing::XWindows& x) {
  for (const auto& frame : x.viewable("Pemrow"))
    if (frame.width == main_width) return true;
  return false;
}

TEST(TrayEndToEnd, TheMenuOpensWindowsAndTheLastOneClosedKeepsTheProgramInTheTray) {
  pemrow::testing::TestEnv env;
  TrayProgram program;
  ASSERT_NO_FATAL_FAILURE(start_tray_program(program, env.dir() / "root"));
  auto x = testing::XWindows::open();
  ASSERT_TRUE(x);

  ASSERT_TRUE(program.host->click(testing::menu_item_id(program.menu, "Open Pemrow")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return main_window_shown(*x); }))
      << "the main window never showed\n" << program.app_log();
  ASSERT_EQ(x->close("Pemrow", main_width), 1);
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return !main_window_shown(*x); })) << program.app_log();

  // Still running in the tray: its menu opens the settings window, then the main window again.
  ASSERT_TRUE(program.host->click(testing::menu_item_id(program.menu, "Settings…")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return x->viewable("General").size() == 1; }))
      << "the settings window never showed\n" << program.app_log();
  ASSERT_TRUE(program.host->click(testing::menu_item_id(program.menu, "Open Pemrow")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return main_window_shown(*x); })) << program.app_log();

  // Closing every window leaves it running too: "Quit Pemrow" still reaches it and ends it with 0.
  x->close("General", 640);
  x->close("Pemrow", main_width);
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return !main_window_shown(*x) && x->viewable("General").empty(); }));
  ASSERT_TRUE(program.host->click(testing::menu_item_id(program.menu, "Quit Pemrow")));
  auto ended = program.app->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << "code " << ended->code << " signal " << ended->signal << "\n" << program.app_log();
}

TEST(TrayEndToEnd, WithoutKeepRunningInTrayTheLastWindowClosedEndsTheProgram) {
  pemrow::testing::TestEnv env;
  const auto root = env.dir() / "root";
  std::filesystem::create_directories(root);
  std::ofstream(root / "settings.json") << R"({"keepRunningInTray":false})";
  TrayProgram program;
  ASSERT_NO_FATAL_FAILURE(start_tray_program(program, root));
  auto x = testing::XWindows::open();
  ASSERT_TRUE(x);
  ASSERT_TRUE(program.host->click(testing::menu_item_id(program.menu, "Open Pemrow")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return main_window_shown(*x); })) << program.app_log();
  ASSERT_EQ(x->close("Pemrow", main_width), 1);
  auto ended = program.app->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << "code " << ended->code << " signal " << ended->signal << "\n" << program.app_log();
}

}  // namespace
}  // namespace pemrow::app
