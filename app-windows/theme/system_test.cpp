#include "app-windows/theme/system.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app-windows/theme/theme_watch.h"
#include "platform/registry.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::theme {
namespace {

using platform::Hive;

TEST(WindowMaterial, ByBuildHighContrastAndLabel) {
  struct Row {
    std::optional<std::uint32_t> build;
    bool high_contrast;
    const char* label;
    WindowMaterial expected;
  };
  using enum WindowMaterial;
  const std::vector<Row> rows = {
      {22620, false, "main", none},     {22621, false, "main", mica}, {22621, false, "settings", mica},
      {22621, false, "panel", acrylic}, {22621, false, "troubleshooting", none}, {26100, true, "main", none},
      {std::nullopt, false, "main", none},
  };
  for (const auto& r : rows) EXPECT_EQ(material_for(r.build, r.high_contrast, r.label), r.expected) << r.label;
  EXPECT_EQ(material_name(mica), "mica");
  EXPECT_EQ(material_name(acrylic), "acrylic");
  EXPECT_EQ(material_name(none), std::nullopt);
  // Linux has no Windows build: no window gets a material.
  EXPECT_EQ(material_for_window("main"), none);
  EXPECT_EQ(material_for_window("panel"), none);
}

TEST(WindowMaterial, BuildNumberText) {
  EXPECT_EQ(parse_build_number("22621"), 22621u);
  EXPECT_EQ(parse_build_number(" 22621\t"), 22621u);
  EXPECT_EQ(parse_build_number("+22621"), 22621u);
  EXPECT_EQ(parse_build_number("22621a"), std::nullopt);
  EXPECT_EQ(parse_build_number(""), std::nullopt);
  EXPECT_EQ(parse_build_number("4294967296"), std::nullopt);
  EXPECT_EQ(parse_build_number("0000000000022621"), std::nullopt);  // 16 characters: too long to read
  EXPECT_EQ(parse_build_number("-1"), std::nullopt);
}

// GSettings in memory, so tests can change the desktop's preference without touching the user's.
class ThemePreference : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("GSETTINGS_BACKEND", "memory");
    settings_ = g_settings_new("org.gnome.desktop.interface");
    g_settings_reset(settings_, "color-scheme");
    g_settings_reset(settings_, "gtk-theme");
  }
  void TearDown() override { g_object_unref(settings_); }
  void set_dword(const char* name, std::uint32_t value) {
    ASSERT_TRUE(platform::registry_set(Hive::current_user, personalize_key, name, platform::RegistryDword{value}));
  }
  testing::TestEnv env_;
  GSettings* settings_ = nullptr;
};

TEST_F(ThemePreference, DesktopPreferenceUnlessTheStoreSaysOtherwise) {
  EXPECT_TRUE(apps_use_light_theme());  // nothing says dark
  EXPECT_TRUE(system_uses_light_theme());
  g_settings_set_string(settings_, "color-scheme", "prefer-dark");
  EXPECT_EQ(desktop_colour_scheme(), DesktopScheme::dark);
  EXPECT_FALSE(apps_use_light_theme());
  EXPECT_FALSE(system_uses_light_theme());
  set_dword("AppsUseLightTheme", 1);
  EXPECT_TRUE(apps_use_light_theme());  // the stored value wins
  EXPECT_FALSE(system_uses_light_theme());
  g_settings_reset(settings_, "color-scheme");
  set_dword("SystemUsesLightTheme", 0);
  EXPECT_FALSE(system_uses_light_theme());
  // A value of another type counts as missing.
  ASSERT_TRUE(platform::registry_set(Hive::current_user, personalize_key, "SystemUsesLightTheme", platform::RegistryString{"0"}));
  EXPECT_TRUE(system_uses_light_theme());
  g_settings_set_string(settings_, "gtk-theme", "Adwaita-dark");
  EXPECT_FALSE(system_uses_light_theme());
}

TEST_F(ThemePreference, WatchWakesOnStoreAndDesktopChanges) {
  // The watch lives as long as the process and a change can wake it after this test has seen what
  // it waits for (a later event of the same write): the count it touches must outlive the test.
  auto counter = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(start_theme_watch_thread([counter] { ++*counter; }));
  std::atomic<int>& wakes = *counter;
  // The watcher needs a moment to be in place; keep changing until it reports. The pause between
  // changes only paces them: how long the watcher may take is bounded by the shared wait alone.
  int before = wakes;
  int changes = 0;
  std::chrono::steady_clock::time_point last_change{};
  EXPECT_TRUE(testing::eventually([&] {
    if (wakes > before) return true;
    if (std::chrono::steady_clock::now() - last_change >= std::chrono::milliseconds(300)) {
      set_dword("AppsUseLightTheme", changes++ % 2);
      last_change = std::chrono::steady_clock::now();
    }
    return false;
  })) << "a registry store change woke nothing";
  before = wakes;
  ASSERT_TRUE(platform::registry_set(Hive::current_user, desktop_key, "Wallpaper", platform::RegistryString{"x.png"}));
  EXPECT_TRUE(testing::eventually([&] { return wakes > before; })) << "a change under the Desktop key woke nothing";
  before = wakes;
  g_settings_set_string(settings_, "color-scheme", "prefer-dark");
  EXPECT_TRUE(testing::eventually([&] { return wakes > before; })) << "a desktop colour-scheme change woke nothing";
}

}  // namespace
}  // namespace pemrow::theme
