#pragma once
// The user's preferences, kept in `settings.json` of the data root, returned by `get_settings`
// (compact) and replaced by `set_settings` (read from the argument's parsed value).

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace pemrow {

struct Settings {
  bool start_with_windows = false;
  bool start_minimized = true;  // a start by the sign-in entry opens no main window
  bool keep_running_in_tray = true;
  std::optional<std::string> language;  // absent: the user's default locale
  bool tray_hint_shown = false;
};
constexpr auto describe(json::Tag<Settings>) {
  using namespace json;
  return record<Settings>("Settings", defaulted("startWithWindows", &Settings::start_with_windows),
                          defaulted("startMinimized", &Settings::start_minimized),
                          defaulted("keepRunningInTray", &Settings::keep_running_in_tray),
                          defaulted("language", &Settings::language),
                          defaulted("trayHintShown", &Settings::tray_hint_shown));
}

// Any failure (no file, unreadable, not UTF-8, not a Settings) gives the defaults, without a message.
Settings load_settings(const std::filesystem::path& root);
Status save_settings(const std::filesystem::path& root, const Settings& settings);

}  // namespace pemrow
