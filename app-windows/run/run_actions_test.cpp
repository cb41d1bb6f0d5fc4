// The troubleshooting view and summary, the WSL task's outcomes, the first engine start and the
// restart with stand-in programs, and the inspect document an edit starts from.

#include <gtest/gtest.h>

#include <fstream>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/run/edit_container.h"
#include "app-windows/run/run_actions.h"
#include "app-windows/run/run_tasks.h"
#include "app-windows/run/sheet.h"
#include "app-windows/run/troubleshooting.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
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

// A stand-in supervisor program that writes each run's arguments after the
// data root to `runs`, and fails a step while a file named "fail-" + that step lies beside it.
class SupervisorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(root);
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    pipes::set_cli_program(bin / "pemrow");
    testing::write_executable(bin / "pemrow",
                              "#!/bin/sh\n"
                              "here=$(dirname \"$0\"); shift 2\n"
                              "echo \"$@\" >> \"$here/runs\"\n"
                              "if [ -e \"$here/fail-$1\" ]; then echo \"$1 broke\" >&2; exit 3; fi\n");
  }
  void TearDown() override { pipes::set_cli_program(std::nullopt); }
  void fail_step(const std::string& step) { std::ofstream(bin / ("fail-" + step)).put('\n'); }
  std::vector<std::string> runs() {
    std::ifstream in(bin / "runs");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> toasts() {
    std::lock_guard lock(sink->mutex);
    return sink->toasts;
  }

  testing::TestEnv env;
  std::filesystem::path bin = env.dir() / "bin";
  std::filesystem::path root = env.dir() / "root";
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<Hub> hub = std::make_shared<Hub>(
      [sink = sink](const std::string& name, const std::string& payload) {
        std::lock_guard lock(sink->mutex);
        if (name == "toast") sink->toasts.push_back(payload);
      },
      root, runtime::executor());
};

const std::string start_run = "start --no-wait --json";

TEST_F(SupervisorProgram, TheFirstStartInitialisesOnlyWithoutAConfiguration) {
  // A data root that holds a configuration is started as it is.
  std::ofstream(root / "config.toml") << "[machine]\n";
  runtime::block_on(start_engine_task(hub));
  EXPECT_EQ(runs(), std::vector<std::string>{start_run});
  std::filesystem::remove(root / "config.toml");
  runtime::block_on(start_engine_task(hub));
  EXPECT_EQ(runs(), (std::vector<std::string>{start_run, "init", start_run}));
  EXPECT_TRUE(toasts().empty());

  // An initialisation that fails: its error in one toast, and no start.
  fail_step("init");
  runtime::block_on(start_engine_task(hub));
  EXPECT_EQ(runs(), (std::vector<std::string>{start_run, "init", start_run, "init"}));
  auto shown = toasts();
  ASSERT_EQ(shown.size(), 1u);
  auto toast = nlohmann::json::parse(shown[0]);
  EXPECT_EQ(toast["error"], true);
  EXPECT_NE(toast["text"].get<std::string>().find("init broke"), std::string::npos) << shown[0];
}

TEST_F(SupervisorProgram, ARestartStopsALiveMachineFirstAndAFailedStopStartsNothing) {
  runtime::block_on(restart_engine_task(hub));
  EXPECT_EQ(runs(), std::vector<std::string>{start_run});
  hub->set_vm_state(state(Phase::running, true, true));
  runtime::block_on(restart_engine_task(hub));
  EXPECT_EQ(runs(), (std::vector<std::string>{start_run, "stop --json", start_run}));
  EXPECT_TRUE(toasts().empty());

  fail_step("stop");
  runtime::block_on(restart_engine_task(hub));
  EXPECT_EQ(runs(), (std::vector<std::string>{start_run, "stop --json", start_run, "stop --json"}));
  auto shown = toasts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("stop broke"), std::string::npos) << shown[0];
}

// The once-flag is the process's: this is the only case that opens the main page.
TEST_F(SupervisorProgram, OnlyTheFirstOpenOfTheMainPageStartsTheEngine) {
  testing::write_executable(bin / "wsl", "#!/bin/sh\n");
  testing::write_executable(bin / "wslc", "#!/bin/sh\n");
  std::ofstream(root / "config.toml") << "[machine]\n";
  run_window_opened(hub);
  ASSERT_TRUE(testing::eventually([&] { return runs().size() == 1; }));
  run_window_opened(hub);
  // A start of its own, awaited: a second start from the page would have begun before it.
  runtime::block_on(start_engine_task(hub));
  EXPECT_EQ(runs(), (std::vector<std::string>{start_run, start_run}));
}

}  // namespace
}  // namespace pemrow
