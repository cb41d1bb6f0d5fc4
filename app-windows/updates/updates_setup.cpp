/*
 * Connects the shared `Updates` object to the desktop shell, the tray, the scheduler and the
 * command table. Set-up clears the old installer folder, builds the object from the stored state,
 * hands it to the app and only then starts the scheduled checks, so the tray entry and the
 * commands reach the same object through the app's state. Scheduled checks call `check(false)`;
 * the tray entry and the check command call `check(true)`. A separate helper starts a detached
 * program and reports only whether the start worked.
 */
#include "app-windows/updates/updates_setup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app-windows/commands/context_menu.h"
#include "app-windows/hub/hub.h"
#include "app-windows/updates/update_schedule.h"
#include "app-windows/windows/open_windows.h"
#include "core/runtime/runtime.h"
#include "platform/child_environment.h"
#include "platform/tray/tray_icon.h"

namespace pemrow::updates {

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Descriptors 0 to 2 all go to /dev/null, 0 for reading and 1 and 2 for writing, so the child
  // keeps no hold on this program's streams.
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> line = {program.string()};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `line`, so it is filled first and must stay unchanged
  // until the spawn returns; growing it here could move the strings.
  for (auto& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  platform::ChildEnvironment environment;
  pid_t pid = 0;
  int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.entries());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error code instead of setting errno, so the message is built from
  // `code`.
  if (code != 0) return fail(with_context("start " + program.string(), errno_error(code)));
  return {};
}

void remove_old_installers(const std::filesystem::path& root) {
  const std::filesystem::path folder = root / "updates";
  std::error_code ec;
  // remove_all removes a link as a link; a link named `updates` thus never leads it elsewhere.
  std::filesystem::remove_all(folder, ec);
}

std::shared_ptr<Updates> setup_updates(shell::Shell& app, const std::filesystem::path& root, const std::string& version,
                                       UpdaterConfig config) {
  // Comes before the scheduler starts, since a check saves its fresh installer in this same
  // folder.
  remove_old_installers(root);
  // A version that doesn't parse becomes a default `SemVer` and doesn't stop the start.
  SemVer current = parse_semver(version).value_or(SemVer{});
  UpdatesHost host{
      .emit = [&app](const std::string& view) { app.emit_text("updates", view); },
      .menu_item = [](const std::string& text, bool enabled) {
        if (platform::tray_icon_exists()) platform::set_tray_menu_entry("updates", text, enabled);
      },
      .update_ready = [&app](bool ready) {
        if (auto hub = app.state<Hub>()) hub->set_update_ready(ready);
      },
      .exit = [&app] { app.exit(0); },
  };
  auto updates = std::make_shared<Updates>(root, std::move(current), std::move(config), std::move(host),
                                           load_update_state(root), runtime::executor());
  app.manage(updates);
  add_menu_listener([&app](const std::string& id) {
    if (id == "updates") show_updates(app, true);
  });
  runtime::spawn(schedule_update_checks(updates, system_schedule_clock(updates),
                                        [updates]() -> Task<void> { co_await updates->check(false); }));
  return updates;
}

void show_updates(shell::Shell& app, bool and_check) {
  windows::open_settings_window(app);
  app.emit("updates-show", nullptr);
  if (!and_check) return;
  auto updates = app.state<Updates>();
  if (!updates || updates->status().kind == UpdateStatus::Kind::ready) return;
  // The pointer is a parameter and not a capture: a coroutine's frame keeps its parameters, while
  // captures live in the lambda object, which is gone once this statement ends.
  runtime::spawn([](std::shared_ptr<Updates> u) -> Task<void> { co_await u->check(true); }(updates));
}

}  // namespace pemrow::updates

namespace pemrow::commands {

void register_updates_commands(CommandTable& table) {
  using updates::Updates;
  table.sync("updates_snapshot", [](Call& c) -> Reply {
    PEMROW_TRY(u, c.state<Updates>("updates"));
    return value_reply(u->snapshot());
  });
  table.sync("updates_check", [](Call& c) -> Reply {
    PEMROW_TRY(u, c.state<Updates>("updates"));
    runtime::spawn([](std::shared_ptr<Updates> u) -> Task<void> { co_await u->check(true); }(u));
    return null_reply();
  });
  table.sync("updates_set_automatic", [](Call& c) -> Reply {
    PEMROW_TRY(u, c.state<Updates>("updates"));
    PEMROW_TRY(on, c.arg<bool>("on"));
    u->set_automatic(on);
    return null_reply();
  });
  table.sync("updates_install", [](Call& c) -> Reply {
    PEMROW_TRY(u, c.state<Updates>("updates"));
    u->install();
    return null_reply();
  });
}

}  // namespace pemrow::commands
