// The real pemrow-app on a private desktop: every window it shows (the main window, Settings and
// the tray panel) carries the program's icon at the bundle's sizes in _NET_WM_ICON, read back from
// the X server and kept as images beside the build for a look.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app-windows/theme/app_icon.h"
#include "platform/child_process.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/desktop_session/status_notifier_host.h"
#include "tests/desktop_session/x_windows.h"
#include "tests/test_env/test_env.h"

namespace pemrow::app {
namespace {

using testing::StatusNotifierHost;

// The icon as the X server holds it: 0xAARRGGBB, straight alpha.
std::vector<std::uint32_t> argb_of(const theme::GlyphImage& image) {
  std::vector<std::uint32_t> argb;
  // The source holds four bytes a pixel in the order red, green, blue, alpha; the bound i + 3
  // keeps a trailing partial pixel from being read past the end.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    // Bytes 11 22 33 FF become 0xFF112233. Each shifted byte is widened to 32 unsigned bits first,
    // because a plain byte would promote to a signed int and an alpha of 0x80 or more would land
    // in its sign bit.
    argb.push_back(std::uint32_t{image.rgba[i + 3]} << 24 | std::uint32_t{image.rgba[i]} << 16 |
                   std::uint32_t{image.rgba[i + 1]} << 8 | image.rgba[i + 2]);
  }
  return argb;
}

// The reverse of argb_of, for writing a PNG: 0xFF112233 gives the bytes 11 22 33 FF again. The
// image takes a single side length, so the result is right for square icons only, which the test
// expects separately.
theme::GlyphImage image_of(const testing::WindowIcon& icon) {
  theme::GlyphImage image{icon.width, {}};
  for (std::uint32_t pixel : icon.argb) {
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                         static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 24)});
  }
  return image;
}

TEST(WindowIconsEndToEnd, EveryWindowCarriesTheProgramsIcon) {
  pemrow::testing::TestEnv env;
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  auto host = StatusNotifierHost::start();
  ASSERT_TRUE(host) << long_text(host.error());

  auto log = env.dir() / "app.log";
  // Started without --background, unlike the tray tests: the main window has to appear by itself,
  // as no menu entry is clicked for it.
  auto app = platform::spawn_child({.program = PEMROW_APP_PATH,
                                    .env = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"LANG", "C.UTF-8"}},
                                    .log_to = log});
  ASSERT_TRUE(app) << long_text(app.error());
  auto app_log = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return (*host)->has_item(); })) << "no tray item\n" << app_log();
  std::vector<testing::TrayMenuItem> menu;
  // Retried until the entries are there, since the icon can register before its menu is readable.
  // The later clicks all take their ids from this one copy.
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] {
    auto read = (*host)->read_menu();
    if (read) menu = *read;
    return read && testing::menu_item_id(menu, "Settings…") >= 0;
  })) << app_log();

  auto x = testing::XWindows::open();
  ASSERT_TRUE(x);
  // The title alone is ambiguous, as the main window and the panel are both "Pemrow", so `fits`
  // decides by the frame: 360 wide is the panel, anything wider the main window.
  auto shown = [&](const std::string& title, auto fits) -> std::optional<testing::TopWindow> {
    for (auto& window : x->viewable_windows()) {
      if (window.title == title && fits(window.frame)) return window;
    }
    return std::nullopt;
  };
  auto main_window = [&] { return shown("Pemrow", [](const testing::WindowFrame& f) { return f.width > 360; }); };
  auto settings = [&] { return shown("General", [](const testing::WindowFrame&) { return true; }); };
  auto panel = [&] { return shown("Pemrow", [](const testing::WindowFrame& f) { return f.width == 360; }); };
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return main_window().has_value(); })) << "no main window\n" << app_log();
  ASSERT_TRUE((*host)->click(testing::menu_item_id(menu, "Settings…")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return settings().has_value(); })) << "no Settings window\n" << app_log();
  ASSERT_TRUE((*host)->click(testing::menu_item_id(menu, "Status")));
  ASSERT_TRUE(StatusNotifierHost::spin_until([&] { return panel().has_value(); })) << "no panel\n" << app_log();

  const std::filesystem::path kept = PEMROW_ICON_ARTEFACTS;
  std::filesystem::create_directories(kept);
  // Looked up afresh once all three have shown, so each entry holds the icons of that moment; a
  // window that has gone since is empty here and fails the assertion below.
  const std::pair<const char*, std::optional<testing::TopWindow>> windows[] = {
      {"main", main_window()}, {"settings", settings()}, {"panel", panel()}};
  for (const auto& [label, window] : windows) {
    ASSERT_TRUE(window) << label;
    std::vector<int> sides;
    for (const auto& icon : window->icons) {
      EXPECT_EQ(icon.width, icon.height) << label;
      sides.push_back(icon.width);
      // The expected pixels are drawn again at the size the window reports and must match exactly,
      // alpha included.
      EXPECT_EQ(icon.argb, argb_of(theme::draw_app_icon(icon.width))) << label << " at " << icon.width;
      EXPECT_TRUE(theme::write_png(image_of(icon), (kept / (std::string(label) + "-" + std::to_string(icon.width) + ".png")).string()));
    }
    // Catches what the loop cannot: a window without icons would skip every check above. The order
    // counts too.
    EXPECT_EQ(sides, (std::vector<int>{32, 128, 256})) << label;
  }

  // The click must succeed before the wait, which ends only when the program does.
  ASSERT_TRUE((*host)->click(testing::menu_item_id(menu, "Quit Pemrow"))) << app_log();
  auto ended = app->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->success()) << app_log();
}

}  // namespace
}  // namespace pemrow::app
