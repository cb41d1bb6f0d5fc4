#include "app-windows/prefs/prefs.h"

namespace pemrow::prefs {

Settings get_settings(Prefs& prefs) {
  std::lock_guard guard(prefs.lock);
  return prefs.settings;
}

bool keep_running_in_tray(Prefs& prefs) {
  std::lock_guard guard(prefs.lock);
  return prefs.settings.keep_running_in_tray;
}

Status set_settings(Prefs& prefs, const Settings& next, const PrefsEnvironment& environment) {
  std::lock_guard guard(prefs.lock);
  const Settings& stored = prefs.settings;
  std::optional<std::string> exec;
  bool login_changed = next.start_with_windows != stored.start_with_windows;
  if (login_changed) {
    auto program = environment.login_exec();
    if (!program) return std::unexpected(program.error());
    exec = *program;
    auto applied = environment.apply_start_with_login(next.start_with_windows ? exec : std::nullopt);
    if (!applied) return applied;
  }
  if (next.language != stored.language) environment.switch_language(next.language);
  if (auto saved = save_settings(prefs.root, next); !saved) {
    // The caller hears of the save's failure. A failed roll-back leaves the login entry at the new
    // setting beside the old stored one, until the setting is next changed and the entry written.
    if (login_changed) (void)environment.apply_start_with_login(stored.start_with_windows ? exec : std::nullopt);
    return saved;
  }
  prefs.settings = next;
  return {};
}

}  // namespace pemrow::prefs
