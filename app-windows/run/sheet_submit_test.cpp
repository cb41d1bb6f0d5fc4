// The run sheet's submit command through a real window shell on a private desktop: a refused
// form fails the sheet, a busy sheet drops the submit, a re-create asks first and a No changes
// nothing, and a refused re-create body sends the failure and then its nothing-changed note.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app-windows/commands/dispatcher.h"
#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/edit_container.h"
#include "app-windows/run/sheet.h"
#include "app-windows/run/sheet_commands.h"
#include "core/runtime/runtime.h"
#include "platform/shell/bridge_internal.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell.h"
#include "tests/desktop_session/bare_shell.h"
#include "tests/desktop_session/desktop_session.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::run {
namespace {

struct Views {
  std::mutex mutex;
  std::vector<nlohmann::json> sent;
  std::vector<nlohmann::json> all() {
    std::lock_guard lock(mutex);
    return sent;
  }
  size_t count() { return all().size(); }
  // The views sent since the first `from`.
  std::vector<nlohmann::json> since(size_t from) {
    auto views = all();
    return {views.begin() + static_cast<std::ptrdiff_t>(std::min(from, views.size())), views.end()};
  }
};

TEST(RunSheetSubmit, RefusalsBusyAndTheRecreateQuestion) {
  testing::TestEnv env;
  shell::answer_boxes_with({false, true});
  auto session = testing::DesktopSession::start();
  ASSERT_TRUE(session) << long_text(session.error());
  ASSERT_TRUE(shell::Shell::open_display());
  shell::Shell app(pemrow::testing::bare_shell_config());
  auto views = std::make_shared<Views>();
  auto hub = std::make_shared<Hub>(
      [views](const std::string& name, const std::string& payload) {
        std::lock_guard lock(views->mutex);
        if (name == "runSheet") views->sent.push_back(nlohmann::json::parse(payload));
      },
      env.dir() / "root", runtime::executor());
  app.manage(hub);
  auto sheet = sheet_state(app, *hub);
  commands::CommandTable table;
  commands::register_sheet_commands(table);

  // Submits from the main thread, as the page does, and waits for the reply.
  auto submit = [&](nlohmann::json spec) {
    auto replied = std::make_shared<std::promise<std::string>>();
    auto slot = std::make_shared<shell::Reply::Slot>();
    slot->deliver = [replied](bool ok, std::string text) { replied->set_value((ok ? "ok " : "error ") + text); };
    auto answer = replied->get_future();
    shell::run_on_main([&table, &app, slot, spec] {
      shell::CommandMessage message{.name = "run_sheet_submit", .window = "main", .args = {{"spec", spec}}, .raw = {},
                                    .reply = shell::Reply(slot)};
      table.invoke(app, message);
    });
    EXPECT_TRUE(testing::eventually_ready(answer));
    return answer.get();
  };
  const nlohmann::json valid = {{"image", "busybox"}, {"name", "web"}};

  std::vector<nlohmann::json> sent_a, sent_b, sent_c, sent_d;
  std::string phase_b;
  std::thread driver([&] {
    // A form without an image: the sheet fails on that field.
    EXPECT_EQ(submit({{"image", " "}, {"name", "web"}}), "ok null");
    sent_a = views->all();

    // A busy sheet drops the submit: nothing is sent and the run goes on.
    auto generation = sheet->begin_run();
    size_t before = views->count();
    EXPECT_EQ(submit(valid), "ok null");
    sent_b = views->since(before);
    phase_b = sheet->current_view().phase;
    if (generation) sheet->finish_run(*generation, false, "ended by the test");

    // Re-create mode: the question first; No leaves the sheet as it is.
    auto form = std::make_shared<EditForm>();
    form->name = "web";
    EXPECT_TRUE(sheet->begin_edit(form));
    before = views->count();
    EXPECT_EQ(submit(valid), "ok null");
    sent_c = views->since(before);

    // Yes, and a name of spaces: the failure, then the same view with the nothing-changed note.
    before = views->count();
    EXPECT_EQ(submit({{"image", "busybox"}, {"name", "  "}}), "ok null");
    sent_d = views->since(before);
    app.exit(0);
  });
  auto ran = app.run([] { return Status{}; }, [](shell::RunEvent&) {});
  driver.join();
  ASSERT_TRUE(ran);

  ASSERT_EQ(sent_a.size(), 1u);
  EXPECT_EQ(sent_a[0]["phase"], "failed");
  EXPECT_EQ(sent_a[0]["invalid"], "image");
  EXPECT_TRUE(sent_b.empty());
  EXPECT_EQ(phase_b, "creating");
  EXPECT_TRUE(sent_c.empty());

  auto asked = shell::asked_boxes();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& box : asked) {
    EXPECT_EQ(box.owner, "main");
    EXPECT_EQ(box.caption, i18n::translate_with_args("containers.recreate.confirmTitle", {std::string("web")}));
    EXPECT_EQ(box.message, i18n::translate_with_args("containers.recreate.confirmMessage", {std::string("web")}));
  }

  ASSERT_EQ(sent_d.size(), 2u);
  const std::string enter_a_name = i18n::translate("containers.recreate.enterAName");
  EXPECT_EQ(sent_d[0]["phase"], "failed");
  EXPECT_EQ(sent_d[0]["error"], enter_a_name);
  EXPECT_EQ(sent_d[0]["invalid"], "name");
  EXPECT_TRUE(sent_d[0]["status"].is_null());
  EXPECT_EQ(sent_d[1]["phase"], "failed");
  EXPECT_EQ(sent_d[1]["error"], enter_a_name);
  EXPECT_EQ(sent_d[1]["status"], i18n::translate("containers.recreate.nothingChanged"));
  EXPECT_EQ(sent_d[1]["mode"], "recreate");
}

}  // namespace
}  // namespace pemrow::run
