/*
 * Pins the stored and the compact JSON form of Settings, and how incomplete or foreign input is
 * read. Each case goes through the same JSON layer as the program, so a renamed key or changed
 * default shows up here.
 */
#include "app-windows/prefs/records/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json/stored_file.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

TEST(Settings, StoredFileForms) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/pemrow-settings-XXXXXX";
  std::filesystem::path root = mkdtemp(pattern);
  // The "Pemrow" directory does not exist yet; saving has to create it.
  ASSERT_TRUE(save_settings(root / "Pemrow", Settings{}));
  EXPECT_EQ(json::read_whole_file(root / "Pemrow" / "settings.json"),
            "{\n  \"startWithWindows\": false,\n  \"startMinimized\": true,\n  \"keepRunningInTray\": true,\n"
            "  \"language\": null,\n  \"trayHintShown\": false\n}");
  EXPECT_EQ(json::write_compact(Settings{}),
            R"({"startWithWindows":false,"startMinimized":true,"keepRunningInTray":true,"language":null,"trayHintShown":false})");
  // Absent keys take their defaults, and the unknown "theme" is accepted but is gone after the
  // next save.
  std::ofstream(root / "settings.json") << R"({"language":"de","theme":"dark"})";
  Settings s = load_settings(root);
  EXPECT_EQ(*s.language, "de");
  EXPECT_TRUE(s.start_minimized);
  EXPECT_TRUE(s.keep_running_in_tray);
  ASSERT_TRUE(save_settings(root, s));
  EXPECT_EQ(json::read_whole_file(root / "settings.json")->find("theme"), std::string::npos);
  std::filesystem::remove_all(root);
}

TEST(Settings, FromCommandValues) {
  // An array fills the fields by position: true goes to start_with_windows, false to
  // start_minimized, and the rest keep their defaults.
  auto s = json::read_value<Settings>(*json::parse(R"([true,false])"));
  EXPECT_TRUE(s->start_with_windows);
  EXPECT_FALSE(s->start_minimized);
  EXPECT_TRUE(s->keep_running_in_tray);
  EXPECT_EQ(json::read_value<Settings>(*json::parse(R"({"startWithWindows":1})")).error().text,
            "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace pemrow
