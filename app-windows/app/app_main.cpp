// The entry of pemrow-app: command line, data root, preferences, language, configuration, the
// single-instance guard, the window shell and its set-up step, then the event loop.

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app-windows/app/app_commands.h"
#include "app-windows/app/app_config.h"
#include "app-windows/app/start_options.h"
#include "app-windows/app/system_locale.h"
#include "app-windows/app/test_seams.h"
#include "app-windows/app/window_icons.h"
#include "app-windows/app/tray.h"
#include "app-windows/app/window_gate.h"
#include "app-windows/bench/bench_mark.h"
#include "app-windows/commands/action_tasks.h"
#include "app-windows/commands/context_menu.h"
#include "app-windows/docker_context/docker_context.h"
#include "app-windows/hub/hub.h"
#include "app-windows/app/hub_setup.h"
#include "app-windows/commands/list_commands.h"
#include "app-windows/mcp/mcp_visibility.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/prefs/prefs.h"
#include "app-windows/prefs/records/settings.h"
#include "app-windows/resources/resources_commands.h"
#include "app-windows/run/run_actions.h"
#include "app-windows/updates/updater_config.h"
#include "app-windows/updates/updates_setup.h"
#include "app-windows/windows/open_windows.h"
#include "core/runtime/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include "app-windows/i18n/catalogue.h"
#include "app-windows/web/embedded_assets.h"
#include "link/pipes/data_root.h"
#include "platform/shell/memory_monitor.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "platform/shell/single_instance.h"

namespace pemrow::app {
namespace {

// The exit code when the data root, the configuration, the display or the event loop fails. A
// failed single-instance guard does not lead here.
constexpr int startup_failure = 101;

// The configuration is built on a thread of its own with an 8 MiB stack, joined at once.
Result<AppConfig> build_config_on_thread() {
  struct Job {
    AppConfig config;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  // The thread writes its result into `job` on this stack frame, so the frame must stay until
  // pthread_join has returned.
  int created = pthread_create(
      &thread, &attributes,
      +[](void* data) -> void* {
        pthread_setname_np(pthread_self(), "app-config");
        static_cast<Job*>(data)->config = build_app_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns the error number instead of setting errno, so `created` itself is
  // turned into the error. There is no thread to join in this case.
  if (created != 0) return fail(with_context("unable to create thread with 8MiB stack", errno_error(created)));
  pthread_join(thread, nullptr);
  return job.config;
}

// Runs in the first instance with the arguments of the second one. `--quit` wins over
// `--background`; a second start with `--background` alone changes nothing here, and one with
// neither option brings up the main window.
void handle_second_instance(shell::Shell& shell, const std::vector<std::string>& args) {
  auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  if (has("--quit")) {
    shell.exit(0);
  } else if (!has("--background")) {
    windows::open_main_window(shell);
  }
}

std::string working_folder() {
  // getcwd fails when the path with its closing null needs more than 4096 bytes or the folder no
  // longer exists; the result is then empty.
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// What the tray's menu and panel do through the hub, the command layer and the run actions.
TrayActions tray_actions(shell::Shell& shell) {
  // The hub is looked up at each call rather than captured, because the tray is created before
  // setup_engine_hub registers the hub. Until then the actions that need it do nothing.
  auto hub = [&shell] { return shell.state<Hub>(); };
  return {
      .menu_event = [](const std::string& id) { dispatch_menu_event(id); },
      .start_engine = [hub] {
        if (auto h = hub()) spawn_vm_action(h, "vm.start");
      },
      .stop_all_containers = [&shell, hub] {
        if (auto h = hub()) ports_stop_all(shell, h);
      },
      .show_updates = [&shell] { updates::show_updates(shell, false); },
      .expand_panel = [hub] {
        if (auto h = hub()) h->set_panel_expanded(true);
      },
      .select = [hub](const std::string& id) {
        if (auto h = hub()) select(h, id);
      },
      .run_action = [&shell](const std::string& action) {
        // The run action is a coroutine on the runtime's executor; detached means that nothing
        // here waits for it or receives its result.
        boost::asio::co_spawn(runtime::executor(), perform_run_action(shell, action, std::string("panel")), boost::asio::detached);
      },
  };
}

}  // namespace

int app_main(int argc, char** argv) {
  shell::ask_web_engine_for_no_memory_poll();  // before any thread starts
  std::vector<std::string> args(argv, argv + argc);
  const CommandLine line = read_command_line(args);
  auto decided = decide_start(line, pipes::resolve_root);
  if (!decided) {
    std::fprintf(stderr, "app: %s\n", long_text(decided.error()).c_str());
    return startup_failure;
  }
  StartOptions options = *decided;
  Settings settings = load_settings(options.root);
  // This waits for the settings, which can be loaded only once the data root is known, so it
  // replaces the default that decide_start left in the options.
  options.show_main_window = shows_main_window(line, settings.start_minimized);
  // The language must be settled before create_tray runs, since the menu's labels are translated
  // there.
  i18n::resolve_locale(settings.language ? *settings.language : system_locale_name());

  auto config = build_config_on_thread();
  if (!config) {
    std::fprintf(stderr, "%s\n", long_text(config.error()).c_str());
    return startup_failure;
  }
  // Stays null until the shell is constructed. The guard's callback reads it by reference, so a
  // second start that arrives earlier is ignored instead of reaching a shell that does not exist.
  shell::Shell* running = nullptr;
  std::unique_ptr<shell::InstanceGuard> guard;
  // An explicit `--root` runs without the guard, so it can stand beside another instance and its
  // arguments are not forwarded.
  if (!options.root_given) {
    auto outcome = shell::acquire_instance(config->identifier, args, working_folder(),
                                           [&running](std::vector<std::string> second, std::string) {
                                             if (running) handle_second_instance(*running, second);
                                           });
    // A guard that cannot be set up is reported, but the program still starts, then without
    // single-instance protection.
    if (!outcome) {
      std::fprintf(stderr, "app: the single-instance guard: %s\n", long_text(outcome.error()).c_str());
    } else if (outcome->forwarded) {
      // The running instance has taken over the arguments, so this process ends with success.
      return 0;
    } else {
      guard = std::move(outcome->guard);
    }
  }
  // Only after the guard: a second start (`--quit` from a terminal) needs no display.
  if (auto display = shell::Shell::open_display(); !display) {
    std::fprintf(stderr, "app: %s\n", long_text(display.error()).c_str());
    return startup_failure;
  }

  // The callbacks below are built before the shell they need, so they hold this pointer by
  // reference and it is filled in after construction. They do not test for null and must not run
  // before that.
  shell::Shell* self = nullptr;
  shell::ShellConfig shell_config{
      .identifier = config->identifier,
      .product_name = config->product_name,
      .content_security_policy = config->content_security_policy,
      .window_icons = window_icons(),
      .assets = [](std::string_view path) -> std::optional<shell::Asset> {
        auto asset = web::find_asset(path);
        if (!asset) return std::nullopt;
        return shell::Asset{std::move(asset->bytes), std::move(asset->content_type)};
      },
      .commands = gate_commands(config->bridge_windows,
                                [&self](shell::CommandMessage& message) {
                                  if (invoke_command(*self, message)) return true;
                                  return handle_app_command(*self, message);
                                }),
      .automation = automation_requested(),
      .automation_window = [&self] {
        windows::open_main_window(*self);
        return std::string("main");
      },
      .on_first_paint = [](const std::string& label) {
        if (label == "main") bench::bench_paint_mark("first_paint");
      },
  };
  shell::answer_boxes_with(scripted_box_answers());
  shell::Shell shell(std::move(shell_config));
  self = &shell;
  // From here on a second start is acted upon.
  running = &shell;

  // Both states are registered before the set-up step: the settings commands and the exit handler
  // look up Prefs, and setup_engine_hub connects the hub to Viewers only if it finds them.
  auto prefs = std::make_shared<prefs::Prefs>();
  prefs->settings = settings;
  prefs->root = options.root;
  shell.manage(prefs);
  shell.manage(std::make_shared<windows::Viewers>());

  auto setup = [&]() -> Status {
    // A `--quit` that gets this far was not forwarded to another instance, so this one exits
    // before it creates a tray or starts the hub.
    if (options.quit) {
      shell.exit(0);
      return {};
    }
    bench::bench_mark(bench::Milestone::setup);
    if (auto made = create_tray(shell, tray_actions(shell)); !made) return made;
    bench::bench_mark(bench::Milestone::tray);
    shell.manage(mcp::start([&shell](const std::string& name, const std::string& payload) { shell.emit_text(name, payload); },
                            options.root, pipes::cli_path()));
    updates::setup_updates(shell, options.root, config->version, updates::updater_config());
    // The hub comes before the steps that use it: the resources set-up takes it as an argument,
    // and the theme watch takes its panel snapshot.
    auto hub = setup_engine_hub(shell, options.root);
    resources::setup_resources(shell, hub);
    docker_context::spawn_docker_context_setup(options.root);
    // The snapshot gives the tray icon a state to draw at once, without waiting for the hub's next
    // panel event.
    start_theme_watch(shell, hub->panel_snapshot().dump());
    // Opened last, so that the page finds the hub and the other managed states in place when it
    // calls its first commands.
    if (options.show_main_window) windows::open_main_window(shell);
    return {};
  };
  auto on_run_event = [&shell](shell::RunEvent& event) {
    // An exit that carries a code is let through. Only one without a code can be held back by the
    // preference to keep running in the tray.
    if (event.exit_code) return;
    if (auto prefs = shell.state<prefs::Prefs>(); prefs && prefs::keep_running_in_tray(*prefs)) event.prevent_exit = true;
  };
  auto code = shell.run(setup, on_run_event);
  // The loops and the blocking pool read the shell's state and post to it (the hub asks which
  // windows are open, every task may emit): they end here, while the shell still stands, rather
  // than at exit after it is gone.
  runtime::shared().stop();
  // Checked after the stop, so that the background work also ends when the event loop failed.
  if (!code) {
    std::fprintf(stderr, "app: %s\n", long_text(code.error()).c_str());
    return startup_failure;
  }
  return *code;
}

}  // namespace pemrow::app

int main(int argc, char** argv) { return pemrow::app::app_main(argc, argv); }
