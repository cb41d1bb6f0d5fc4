// The tray menu's ids through a real window shell on a private desktop, with a stand-in supervisor
// program and scripted engine replies: the machine's start and stop reach the supervisor, stop-all
// asks and stops each container, Quit ends the loop with code 0, and every other id does nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app-windows/commands/menu_events.h"
#include "app-windows/hub/hub.h"
#include "app-windows/pipes/run_cli.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

std::vector<std::string> sorted_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(TrayMenuIds, EachEntryReachesItsAction) {
  testing::TestEnv env;
  shell::answer_boxes_with({true});
  const auto bin = env.dir() / "bin", root = env.dir() / "root";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root);
  testing::write_executable(bin / "pemrow", "#!/bin/sh\nshift 2\necho \"$@\" >> \"$(dirname \"$0\")/runs\"\n");
  pipes::set_cli_program(bin / "pemrow");

  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, root, runtime::executor());
  app.manage(hub);
  ContainerSummary running;
  running.id = "c1";
  running.names = {"/web"};
  running.state = *json::read_value<ContainerState>("running");
  hub->set_containers({{"c1", container_from_summary(running)}});
  testing::FakePipeServer engine(hub->docker_pipe(), {testing::http_reply(204, "")});

  // Quit is the last id: the loop ends only through it.
  auto ran = app.run(
      [&]() -> Status {
        for (const char* id : {"vm.start", "vm.stop", "stopAll", "updates", "Quit", "act|container.stop|c1", "quit"})
          handle_menu_event(app, id);
        return {};
      },
      [](shell::RunEvent&) {});
  ASSERT_TRUE(ran);
  EXPECT_EQ(*ran, 0);

  ASSERT_TRUE(testing::eventually([&] { return sorted_lines(bin / "runs").size() == 2; }));
  EXPECT_EQ(sorted_lines(bin / "runs"), (std::vector<std::string>{"start --no-wait --json", "stop --json"}));
  auto asked = shell::asked_boxes();
  ASSERT_EQ(asked.size(), 1u);  // stop-all's question
  ASSERT_TRUE(testing::eventually([&] { return engine.requests().size() == 1; }));
  const std::string stop = engine.requests()[0];
  EXPECT_EQ(stop.substr(0, stop.find("\r\n")), "POST /containers/c1/stop HTTP/1.1");
  pipes::set_cli_program(std::nullopt);
}

}  // namespace
}  // namespace pemrow
