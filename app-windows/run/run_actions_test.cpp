// The troubleshooting view and summary, the WSL task's outcomes with stand-in programs, and the
// inspect document an edit starts from.

#include <gtest/gtest.h>

#include <fstream>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/run/edit_container.h"
#include "app-windows/run/run_actions.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet.h"
#include "app-windows/run/troubleshooting.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

VmState state(Phase phase, bool live, bool api) {
  VmState v;
  v.state = phase;
  v.live = live;
  v.api_ready = api;
  return v;
}

TEST(Troubleshooting, ViewFollowsTheMachine) {
  auto view = troubleshooting_view(state(Phase::running, true, false), {true, true}, "/data/root");
  EXPECT_EQ(view.headline.label, i18n::translate("present.vMPresenter.starting"));
  EXPECT_EQ(view.headline.dot, StateRole::partial);
  EXPECT_TRUE(view.headline.pulsing);
  EXPECT_EQ(view.power, "vm.restart");
  EXPECT_EQ(view.log, "/data/root/logs/host.log");
  EXPECT_FALSE(view.fix);

  VmState failed = state(Phase::failed, false, false);
  failed.reason = Reason{"session_exists", ""};
  view = troubleshooting_view(failed, {true, true}, "/r");
  ASSERT_TRUE(view.fix);
  EXPECT_EQ(view.fix->actions, std::vector<std::string>{"wsl.update"});
  EXPECT_FALSE(view.reason);  // an empty message leaves the reason out
  EXPECT_EQ(view.power, "vm.start");
  auto text = json::write_compact(view);
  EXPECT_TRUE(text.starts_with("{\"title\":")) << text;
  EXPECT_NE(text.find("\"reason\":null,\"engine\":null"), std::string::npos) << text;
}

TEST(Troubleshooting, Summary) {
  VmState vm = state(Phase::running, true, true);
  vm.step = "engine";
  vm.reason = Reason{"x", ""};
  vm.warnings = {Warning{"w", "careful", std::nullopt}};
  EXPECT_EQ(troubleshoot_summary(vm, {true, false}, {}),
            "Pemrow 0.1.8 (Linux)\n"
            "Container Services: running (engine), live true, api_ready true, supervisor -\n"
            "reason: x: \n"
            "warning: w: careful\n"
            "WSL: wsl.exe present, wslc.exe missing");
  testing::TestEnv env;
  std::ofstream(env.dir() / "three.log") << "a\r\nb\nc\n";
  auto lines = last_log_lines(env.dir() / "three.log", 40);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  std::string summary = troubleshoot_summary(VmState{}, {true, true}, lines);
  EXPECT_TRUE(summary.ends_with("\n\nhost.log (last 3 lines):\na\nb\nc")) << summary;
  std::ofstream hundred(env.dir() / "hundred.log");
  for (int i = 0; i < 100; ++i) hundred << i << "\n";
  hundred.close();
  lines = last_log_lines(env.dir() / "hundred.log", 40);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "60");
  std::ofstream(env.dir() / "bad.log") << "\xff\xfe\n";
  EXPECT_TRUE(last_log_lines(env.dir() / "bad.log", 40).empty());
  EXPECT_TRUE(last_log_lines(env.dir() / "missing.log", 40).empty());
}

// An engine that answers an inspect with anything but an object fails the edit with a text (shown
// as the error toast), where reading a member of it would throw out of the menu's detached task.
TEST(EditContainer, AnInspectThatIsNotAnObjectIsAnError) {
  testing::TestEnv env;
  const std::string pipe = pipes::pipe_path(env.dir() / "root", "docker");
  for (const char* body : {"[{\"Image\":\"sha256:1\"}]", "\"text\"", "null", "7"}) {
    testing::FakePipeServer server(pipe, {testing::http_reply(200, body, "Content-Type: application/json\r\n")});
    auto read = runtime::block_on(run::inspect_for_edit(pipe, "c 1"));
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(short_text(read.error()), "GET /containers/c%201/json: unexpected JSON") << body;
  }
  testing::FakePipeServer server(pipe, {testing::http_reply(200, R"({"Image":"sha256:1","Name":"/web"})")});
  auto read = runtime::block_on(run::inspect_for_edit(pipe, "c1"));
  ASSERT_TRUE(read) << long_text(read.error());
  EXPECT_EQ((*read)["Name"], "/web");
}

// The run sheet's pull over scripted replies: a request that fails says so in its own words, and
// only a reply that broke off is an interrupted pull.
TEST(PullIfMissing, EachFailureSaysWhatHappened) {
  testing::TestEnv env;
  const std::string pipe = pipes::pipe_path(env.dir() / "root", "docker");
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string layer = R"({"status":"Downloading","id":"a","progressDetail":{"current":1,"total":2}})";
  struct Case {
    testing::ScriptedReply pull;
    std::string text;  // the failure's text; "interrupted: " when the pull broke off
  } cases[] = {
      // The connection cut after the request: no reply at all, so nothing was interrupted.
      {testing::ScriptedReply{}, "own"},
      {testing::http_reply(500, R"({"message":"registry unreachable"})", "Content-Type: application/json\r\n"),
       "registry unreachable"},
      {{.chunks = {head, testing::http_chunk(layer + "\n")}}, "interrupted: "},
      {{.chunks = {head}}, "interrupted: "},
      {{.chunks = {head, testing::http_chunk(R"({"error":"manifest unknown"})" "\n"), "0\r\n\r\n"}}, "manifest unknown"},
  };
  const std::string interrupted = i18n::translate_with_args("containers.runContainerModel.thePullWasInterrupted", {""});
  for (const auto& c : cases) {
    testing::FakePipeServer server(pipe, {testing::http_reply(404, R"({"message":"no such image"})"), c.pull});
    auto sheet = std::make_shared<run::Sheet>([](const std::string&, const std::string&) {});
    auto generation = sheet->begin_run();
    ASSERT_TRUE(generation);
    auto pulled = runtime::block_on(run::pull_if_missing(pipe, "busybox:1", sheet, *generation));
    ASSERT_FALSE(pulled) << c.text;
    const std::string& text = pulled.error().text;
    if (c.text == "own") {
      EXPECT_FALSE(text.starts_with(interrupted)) << text;
      EXPECT_FALSE(text.empty());
    } else if (c.text == "interrupted: ") {
      EXPECT_TRUE(text.starts_with(interrupted) && text.size() > interrupted.size()) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(server.requests().size(), 2u) << c.text;
  }
}

struct Sink {
  std::mutex mutex;
  std::vector<std::string> toasts;
};

TEST(WslTask, ToastsItsOutcome) {
  testing::TestEnv env;
  auto bin = env.dir() / "bin";
  std::filesystem::create_directories(bin);
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  auto sink = std::make_shared<Sink>();
  auto hub = std::make_shared<Hub>(
      [sink](const std::string& name, const std::string& payload) {
        std::lock_guard lock(sink->mutex);
        if (name == "toast") sink->toasts.push_back(payload);
      },
      env.dir() / "root", runtime::executor());
  std::vector<std::string> install{"--install", "--no-distribution"};

  // Missing program: the failure's text, and the presence is probed again.
  runtime::block_on(run_wsl_task(hub, install, false));
  testing::write_executable(bin / "wsl", "#!/bin/sh\nexit 1\n");
  runtime::block_on(run_wsl_task(hub, install, false));
  testing::write_executable(bin / "wsl", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\n");
  runtime::block_on(run_wsl_task(hub, install, false));
  std::ifstream args(bin / "args");
  std::string recorded((std::istreambuf_iterator<char>(args)), {});
  EXPECT_EQ(recorded, "--install --no-distribution\n");
  EXPECT_TRUE(wsl_presence().wsl);

  std::lock_guard lock(sink->mutex);
  ASSERT_EQ(sink->toasts.size(), 3u);
  EXPECT_NE(sink->toasts[0].find("\"error\":true"), std::string::npos);
  EXPECT_EQ(sink->toasts[1],
            "{\"text\":" + json::write_compact(i18n::translate_with_args("windows.wsl.failed", {std::int64_t{1}})) + ",\"error\":true}");
  EXPECT_EQ(sink->toasts[2], "{\"text\":" + json::write_compact(i18n::translate("windows.wsl.installed")) + ",\"error\":false}");
}

}  // namespace
}  // namespace pemrow
