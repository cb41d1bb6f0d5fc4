// The containers page's menu ids as the window shell hands them over, on a private desktop with the
// engine's replies scripted: an action's target keeps its bars, a copied text with a bar is
// ignored, a removal asks with the text that fits the container before anything is sent, and
// stop-all asks once for every container that can be stopped, then stops each.

#include <gtest/gtest.h>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/containers_menus.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

ContainerModel container(const std::string& id, const std::string& name, const std::string& state,
                         const std::string& project = "") {
  ContainerSummary s;
  s.id = id;
  s.names = {"/" + name};
  s.state = *json::read_value<ContainerState>(state);
  if (!project.empty()) s.labels["com.docker.compose.project"] = project;
  return container_from_summary(s);
}

std::vector<std::string> request_lines(const testing::FakePipeServer& engine) {
  std::vector<std::string> lines;
  for (const auto& request : engine.requests()) lines.push_back(request.substr(0, request.find("\r\n")));
  return lines;
}

bool has_line(const testing::FakePipeServer& engine, const std::string& line) {
  auto lines = request_lines(engine);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ContainersMenuIds, ActionsCopiesAndRemovalsFromTheirIds) {
  testing::TestEnv env;
  // The three removals below (the running container is kept, the other two go), then stop-all.
  shell::answer_boxes_with({false, true, true, true});
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  app.manage(hub);
  ContainerMap containers;
  for (auto model : {container("c1", "web", "running"), container("d1", "db", "exited", "shop"),
                     container("p1", "paused", "paused"), container("r1", "again", "restarting")})
    containers.insert_or_assign(model.id, model);
  hub->set_containers(containers);
  testing::FakePipeServer engine(hub->docker_pipe(), {testing::http_reply(204, "")});

  std::string copied;
  auto ran = app.run(
      [&]() -> Status {
        handle_run_menu_event(app, "copy|localhost:8080");
        handle_run_menu_event(app, "copy|a|b");
        copied = shell::read_clipboard_text();
        handle_run_menu_event(app, "act|container.stop|odd|id");
        for (const char* ignored : {"nobar", "run|other", "zzz|x", "copy", "remove|a|b"}) handle_run_menu_event(app, ignored);
        handle_run_menu_event(app, "remove|c1");
        handle_run_menu_event(app, "remove|0123456789abcdef0123");
        handle_run_menu_event(app, "remove-group|shop");
        handle_run_menu_event(app, "run|stopAll");
        app.exit(0);
        return {};
      },
      [](shell::RunEvent&) {});
  ASSERT_TRUE(ran);

  EXPECT_EQ(copied, "localhost:8080");
  auto asked = shell::asked_boxes();
  ASSERT_EQ(asked.size(), 4u);
  const std::string running_text = "actions.containerActions.removeTheRunningContainerItIsStoppedFirstIts";
  const std::string plain_text = "actions.containerActions.removeTheContainerItsAnonymousVolumesAreKept";
  EXPECT_EQ(asked[0].message, i18n::translate_with_args(running_text, {std::string("web")}));
  // An id no container has is named by its first 12 characters; a group by its project.
  EXPECT_EQ(asked[1].message, i18n::translate_with_args(plain_text, {std::string("0123456789ab")}));
  EXPECT_EQ(asked[2].message, i18n::translate_with_args(plain_text, {std::string("shop")}));
  EXPECT_EQ(asked[3].caption, i18n::translate("present.vMPresenter.stopAllContainers"));
  EXPECT_EQ(asked[3].message, i18n::translate_with_args("containers.stopAll.confirm", {std::int64_t{3}}));
  for (size_t i = 0; i < asked.size(); ++i) {
    if (i < 3) EXPECT_EQ(asked[i].caption, i18n::translate("common.remove"));
    EXPECT_EQ(asked[i].owner, std::nullopt);  // no main window
  }

  ASSERT_TRUE(testing::eventually([&] {
    return has_line(engine, "POST /containers/odd%7Cid/stop HTTP/1.1") &&
           has_line(engine, "DELETE /containers/0123456789abcdef0123?force=1 HTTP/1.1") &&
           has_line(engine, "DELETE /containers/d1?force=1 HTTP/1.1") && has_line(engine, "POST /containers/c1/stop HTTP/1.1") &&
           has_line(engine, "POST /containers/p1/stop HTTP/1.1") && has_line(engine, "POST /containers/r1/stop HTTP/1.1");
  })) << ::testing::PrintToString(request_lines(engine));
  // The answered No sent nothing for the running container.
  EXPECT_FALSE(has_line(engine, "DELETE /containers/c1?force=1 HTTP/1.1"));
}

}  // namespace
}  // namespace pemrow
