/*
 * Ties the Settings record to the one file name that loading and saving share under a given data
 * root.
 */
#include "app-windows/prefs/records/settings.h"

#include "core/json/stored_file.h"

namespace pemrow {

Settings load_settings(const std::filesystem::path& root) { return json::load_stored<Settings>(root, "settings.json"); }

Status save_settings(const std::filesystem::path& root, const Settings& settings) {
  return json::save_stored(root, "settings.json", settings);
}

}  // namespace pemrow
