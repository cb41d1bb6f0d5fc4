#pragma once
// The managed state of the preferences and the commands that read and change them.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "app-windows/prefs/records/settings.h"
#include "core/error/error.h"

namespace pemrow::prefs {

struct Prefs {
  std::mutex lock;
  Settings settings;
  std::filesystem::path root;  // where settings.json lives
};

// What set_settings needs of the rest of the program, so that it can be driven alone in tests.
struct PrefsEnvironment {
  // The Exec value of the start-with-login entry for the running program.
  std::function<Result<std::string>()> login_exec;
  // Writes (with an Exec value) or removes the start-with-login entry.
  std::function<Status(const std::optional<std::string>& exec)> apply_start_with_login;
  // Switches the interface language and announces it (the `language` event).
  std::function<void(const std::optional<std::string>& language)> switch_language;
};

Settings get_settings(Prefs& prefs);

// Applies and stores `next` under the lock: the start-with-login entry when that preference
// changed, the language when it changed, then the file. On an error the stored record is kept,
// and a start-with-login entry changed in this call is put back, so that entry always agrees
// with the stored preference.
Status set_settings(Prefs& prefs, const Settings& next, const PrefsEnvironment& environment);

bool keep_running_in_tray(Prefs& prefs);

}  // namespace pemrow::prefs
