// The run window's action ids through a real window shell on a private desktop, with stand-in
// supervisor and WSL programs: a restart asks only while containers run, a WSL install or update
// asks first, a missing log says so, and a No or an unknown id runs nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/run/run_actions.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

// The hub's callback may run on another thread than the test, so the list is guarded. `all`
// returns a copy, which callers can walk without holding the lock.
struct Sink {
  std::mutex mutex;
  std::vector<nlohmann::json> toasts;
  std::vector<nlohmann::json> all() {
    std::lock_guard lock(mutex);
    return toasts;
  }
};

// A file that does not exist gives an empty list, so a program that never ran reads as no runs.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both the text and the error flag must match exactly.
bool has_toast(Sink& sink, const std::string& text, bool error) {
  for (const auto& toast : sink.all())
    if (toast["text"] == text && toast["error"] == error) return true;
  return false;
}

TEST(RunWindowActions, AskWhereTheyMustAndRunOnlyWhatWasAgreed) {
  testing::TestEnv env;
  // Asked in this order: the restart with a container running, the update, the install.
  shell::answer_boxes_with({false, false, true});
  const auto bin = env.dir() / "bin", root = env.dir() / "root";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root);
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  const std::string record = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/$(basename \"$0\").runs\"\n";
  testing::write_executable(bin / "pemrow", record);
  testing::write_executable(bin / "wsl", record);
  pipes::set_cli_program(bin / "pemrow");

  // The private desktop has to be up before the display is opened and the shell is built on it.
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  auto sink = std::make_shared<Sink>();
  auto hub = std::make_shared<Hub>(
      [sink](const std::string& name, const std::string& payload) {
        std::lock_guard lock(sink->mutex);
        if (name == "toast") sink->toasts.push_back(nlohmann::json::parse(payload));
      },
      root, runtime::executor());
  // `perform_run_action` is given only the shell, so the hub must be handed to it before the first
  // action.
  app.manage(hub);
  ContainerSummary running;
  running.id = "c1";
  running.names = {"/web"};
  running.state = *json::read_value<ContainerState>("running");
  // One running container is what makes the first restart ask.
  hub->set_containers({{"c1", container_from_summary(running)}});

  // Each action is awaited before the next, so the scripted answers are used up in order: No to
  // the restart, No to the update, Yes to the install. The lambda holds the coroutine's captures
  // and must outlive it, which it does as a local of the test.
  auto actions = [&]() -> Task<void> {
    const std::optional<std::string> owner = "troubleshooting";
    co_await perform_run_action(app, "vm.restart", owner);
    co_await perform_run_action(app, "wsl.update", owner);
    co_await perform_run_action(app, "wsl.install", owner);
    co_await perform_run_action(app, "no.such.action", owner);
    co_await perform_run_action(app, "log", owner);
    // With no container left, the second restart goes ahead without a question.
    hub->set_containers({});
    co_await perform_run_action(app, "vm.restart", owner);
    app.exit(0);
  };
  // Blocks until the `exit` that ends the actions; they are spawned from the start callback, once
  // the shell is running.
  auto ran = app.run(
      [&]() -> Status {
        runtime::spawn(actions());
        return {};
      },
      [](shell::RunEvent&) {});
  ASSERT_TRUE(ran);

  auto asked = shell::asked_boxes();
  // Five of the six actions are known ids, yet only three ask: the log and the last restart show
  // no box.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, i18n::translate("actions.vMActions.restartContainerServices"));
  EXPECT_EQ(asked[0].message, i18n::translate("actions.vMActions.restartConfirm"));
  EXPECT_EQ(asked[1].caption, i18n::translate("windows.wsl.updateTitle"));
  EXPECT_EQ(asked[2].caption, i18n::translate("windows.wsl.installTitle"));
  for (const auto& box : asked) EXPECT_EQ(box.owner, "troubleshooting");

  // The agreed install ran, and the restart without running containers started the machine.
  ASSERT_TRUE(testing::eventually([&] { return has_toast(*sink, i18n::translate("windows.wsl.installed"), false); }));
  // The single line also proves that the refused update ran nothing, as it would have added its
  // own. The toast is awaited first because the program may outlast the shell's loop.
  EXPECT_EQ(lines_of(bin / "wsl.runs"), std::vector<std::string>{"--install --no-distribution"});
  ASSERT_TRUE(testing::eventually([&] { return !lines_of(bin / "pemrow.runs").empty(); }));
  // One start and no stop: the refused restart left no line, and the hub was never given a live
  // machine to stop.
  EXPECT_EQ(lines_of(bin / "pemrow.runs"), std::vector<std::string>{"--root " + root.string() + " start --no-wait --json"});
  const std::string log = (root / "logs" / "host.log").string();
  // Nothing created the `logs` folder, so the action reports the full path it looked for.
  EXPECT_TRUE(has_toast(*sink, i18n::translate_with_args("windows.troubleshooting.noLog", {log}), true));
  // The override outlives this test's objects, so it is cleared for later tests.
  pipes::set_cli_program(std::nullopt);
}

}  // namespace
}  // namespace pemrow
