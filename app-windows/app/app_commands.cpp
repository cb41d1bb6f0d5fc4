/*
 * Answers the bridge's commands for preferences, the settings window and the interface language,
 * and passes a name it does not know on to the tray's commands. A settings change is parsed here
 * and stored by prefs::set_settings, which is handed an environment of callbacks for the autostart
 * entry and the language switch. Both that path and start-up draw on the same rule: an explicit
 * language wins, else the system's.
 */
#include "app-windows/app/app_commands.h"

#include "app-windows/app/autostart.h"
#include "app-windows/app/system_locale.h"
#include "app-windows/app/tray.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/prefs/prefs.h"
#include "app-windows/windows/open_windows.h"
#include "core/json/value.h"
#include "platform/program_path.h"

namespace pemrow::app {

void switch_language(shell::Shell& shell, const std::optional<std::string>& language) {
  // The locale is resolved before the event goes out, because the payload is read from the bundle
  // that is current at that moment.
  i18n::resolve_locale(language ? *language : system_locale_name());
  shell.emit("language", i18n::current_bundle().locale);
}

namespace {

prefs::PrefsEnvironment prefs_environment(shell::Shell& shell) {
  return prefs::PrefsEnvironment{
      .login_exec = []() -> Result<std::string> {
        auto program = platform::running_program_path();
        if (!program) return std::unexpected(program.error());
        return autostart_exec(*program);
      },
      .apply_start_with_login = [](const std::optional<std::string>& exec) {
        return apply_start_with_login("pemrow", exec);
      },
      .switch_language = [&shell](const std::optional<std::string>& language) { switch_language(shell, language); },
  };
}

void reply_set_settings(shell::Shell& shell, shell::CommandMessage& message) {
  auto prefs = shell.state<prefs::Prefs>();
  if (!prefs) return message.reply.error("state not managed for field `prefs` on command `set_settings`");
  // A raw body carries no named arguments, so this is ruled out before `args` is searched.
  if (message.raw) {
    return message.reply.error(shell::invalid_args_error(message.name, "value",
                                                         "expected a value but the command used a bytes payload"));
  }
  auto value = message.args.find("value");
  if (value == message.args.end()) return message.reply.error(shell::missing_key_error(message.name, "value"));
  auto next = json::read_value<Settings>(*value);
  if (!next) return message.reply.error(shell::invalid_args_error(message.name, "value", long_text(next.error())));
  // The page gets its success reply only after set_settings has succeeded; a failure travels back
  // as the full error text.
  if (auto stored = prefs::set_settings(*prefs, *next, prefs_environment(shell)); !stored) {
    return message.reply.error(long_text(stored.error()));
  }
  message.reply.ok(nullptr);
}

}  // namespace

bool handle_app_command(shell::Shell& shell, shell::CommandMessage& message) {
  const std::string& name = message.name;
  if (name == "language") {
    message.reply.ok(i18n::current_bundle().locale);
  } else if (name == "get_settings") {
    auto prefs = shell.state<prefs::Prefs>();
    if (!prefs) {
      message.reply.error("state not managed for field `prefs` on command `get_settings`");
    } else {
      message.reply.ok_text(json::write_compact(prefs::get_settings(*prefs)));
    }
  } else if (name == "set_settings") {
    reply_set_settings(shell, message);
  } else if (name == "open_settings") {
    windows::open_settings_window(shell);
    message.reply.ok(nullptr);
  } else {
    // False from here means that no reply has been given yet.
    return handle_tray_command(shell, message);
  }
  return true;
}

}  // namespace pemrow::app
