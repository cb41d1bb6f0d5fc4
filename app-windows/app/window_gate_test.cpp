// The bridge's gate with real WebKit pages under Xvfb: the page of an allowed window reaches the
// handlers, the page of a window with another label gets the refusal and reaches none of them.

#include "app-windows/app/window_gate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/shell/one_script_page.h"

namespace pemrow::app {
namespace {

// Each page asks one command, then reports the answer it got with another.
constexpr const char* page_script = R"js(
const post = (message) => window.webkit.messageHandlers.pemrow.postMessage(JSON.stringify(message)).then(JSON.parse);
(async () => {
  const answer = await post({ kind: "invoke", cmd: "language", args: {} });
  await post({ kind: "invoke", cmd: "report", args: { answer } });
})();
)js";

TEST(WindowGate, OnlyTheProgramsWindowsReachTheHandlers) {
  ASSERT_TRUE(shell::Shell::open_display()) << "run under Xvfb";
  shell::Shell* running = nullptr;
  std::set<std::string> reached;                 // windows whose `language` reached the handler
  std::map<std::string, nlohmann::json> answers;  // window -> what its page got for `language`
  auto handlers = [&](shell::CommandMessage& message) {
    if (message.name != "language") return false;
    reached.insert(message.window);
    message.reply.ok("en-US");
    return true;
  };
  auto gated = gate_commands({"main", "settings"}, handlers);
  // The reports pass outside the gate: a refused page has no other way to tell what it got.
  auto commands = [&](shell::CommandMessage& message) {
    if (message.name != "report") return gated(message);
    answers[message.window] = message.args["answer"];
    message.reply.ok(nullptr);
    if (answers.size() == 3) running->exit(0);
    return true;
  };
  shell::Shell instance(shell::one_script_page("test.WindowGate", page_script, commands));
  running = &instance;
  auto code = instance.run(
      [&]() -> Status {
        for (const char* label : {"main", "stranger", "Main"}) {
          if (auto made = instance.create_window({.label = label, .page = "index.html", .title = label}); !made) return made;
        }
        return {};
      },
      [](shell::RunEvent&) {});
  ASSERT_TRUE(code) << long_text(code.error());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(reached, std::set<std::string>{"main"});
  EXPECT_EQ(answers["main"], nlohmann::json({{"ok", "en-US"}}));
  EXPECT_EQ(answers["stranger"], nlohmann::json({{"err", "the window stranger may not call commands"}}));
  EXPECT_EQ(answers["Main"], nlohmann::json({{"err", "the window Main may not call commands"}}));
}

}  // namespace
}  // namespace pemrow::app
