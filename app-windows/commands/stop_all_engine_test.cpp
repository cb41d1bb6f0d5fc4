// Stop-all against a real engine (Podman serving the docker pipe of a data root), asked through a
// real window shell on a private desktop: one question naming how many containers run, nothing
// stopped on No, and every running container stopped on Yes.

#include <gtest/gtest.h>

#include "app-windows/hub/container_events.h"
#include "app-windows/hub/hub.h"
#include "app-windows/commands/list_commands.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

TEST(StopAll, AsksOnceThenStopsEveryRunningContainerOfTheEngine) {
  testing::TestEnv env;
  shell::answer_boxes_with({false, true});
  const auto root = env.dir() / "root";
  auto engine = testing::Engine::start_on_pipe(pipes::pipe_path(root, pipes::docker_pipe));
  ASSERT_TRUE(engine) << engine.error().text;
  // A loop that ends at once on SIGTERM, so that a stop takes no grace period.
  const std::string loop = "trap 'exit 0' TERM; while true; do sleep 1 & wait; done";
  for (const char* name : {"first", "second"})
    ASSERT_TRUE((*engine)->podman({"run", "-d", "--name", name, testing::Engine::image, "sh", "-c", loop}));
  ASSERT_TRUE((*engine)->podman({"create", "--name", "idle", testing::Engine::image}));
  auto state = [&](const std::string& name) {
    auto out = (*engine)->podman({"inspect", "-f", "{{.State.Status}}", name});
    return out ? std::string(out->substr(0, out->find('\n'))) : std::string("(") + out.error().text + ")";
  };

  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  auto hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, root, runtime::executor());
  app.manage(hub);
  ASSERT_TRUE(runtime::block_on(refresh_containers(*hub)));

  std::string after_no;
  auto ran = app.run(
      [&]() -> Status {
        ports_stop_all(app, hub);
        after_no = state("first") + " " + state("second");
        ports_stop_all(app, hub);
        app.exit(0);
        return {};
      },
      [](shell::RunEvent&) {});
  ASSERT_TRUE(ran);

  EXPECT_EQ(after_no, "running running");
  auto asked = shell::asked_boxes();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& box : asked) {
    EXPECT_EQ(box.caption, i18n::translate("present.vMPresenter.stopAllContainers"));
    EXPECT_EQ(box.message, i18n::translate_with_args("containers.stopAll.confirm", {std::int64_t{2}}));
  }
  EXPECT_TRUE(testing::eventually([&] { return state("first") == "exited" && state("second") == "exited"; }))
      << state("first") << " " << state("second");
  EXPECT_EQ(state("idle"), "created");
}

}  // namespace
}  // namespace pemrow
