// The container events loop and the action tasks against a real engine (Podman serving the docker
// pipe of a data root): the list fills when the engine becomes usable, follows containers started
// outside the program, and follows the program's own stop and group stop; a failing action gives
// exactly one error toast.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/hub/container_events.h"
#include "app-windows/hub/hub.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;

namespace pemrow {
namespace {

using namespace std::chrono_literals;

struct Sink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> named(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& [n, payload] : events) {
      if (n == name) out.push_back(payload);
    }
    return out;
  }
};

class EngineLoops : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::TestEnv();
    root_ = new std::filesystem::path(env_->dir() / "root");
    auto engine = testing::Engine::start_on_pipe(pipes::pipe_path(*root_, pipes::docker_pipe));
    ASSERT_TRUE(engine) << engine.error().text;
    engine_ = engine->release();
    sink_ = std::make_shared<Sink>();
    hub_ = new std::shared_ptr<Hub>(std::make_shared<Hub>(
        [sink = sink_](const std::string& name, const std::string& payload) {
          std::lock_guard lock(sink->mutex);
          sink->events.emplace_back(name, payload);
        },
        *root_, runtime::executor()));
    Hub::spawn_loop(*hub_, stream_container_events(*hub_));
  }
  static void TearDownTestSuite() {
    delete engine_;  // the events stream ends; the loop then waits for the engine
    (*hub_)->set_vm_state(VmState{});
    delete hub_;
    delete root_;
    delete env_;
  }

  // `podman run -d` of a container that ends at once on a stop signal (a plain sleep as the
  // container's first process would ignore it and be killed only after the stop timeout).
  static std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "-d"});
    args.insert(args.end(), {testing::Engine::image, "sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
    auto out = engine_->podman(args);
    EXPECT_TRUE(out) << out.error().text;
    return out ? std::string(out->substr(0, out->find('\n'))) : std::string();
  }
  static std::optional<ContainerState> state_of(const std::string& id) {
    auto m = (*hub_)->container(id);
    return m ? std::optional(m->state) : std::nullopt;
  }
  static void make_ready() {
    VmState vm;
    vm.state = Phase::running;
    vm.live = true;
    vm.api_ready = true;
    (*hub_)->set_vm_state(vm);
  }

  static inline testing::TestEnv* env_ = nullptr;
  static inline std::filesystem::path* root_ = nullptr;
  static inline testing::Engine* engine_ = nullptr;
  static inline std::shared_ptr<Sink> sink_;
  static inline std::shared_ptr<Hub>* hub_ = nullptr;
};

TEST_F(EngineLoops, TheListFollowsTheEngineAndTheActions) {
  Hub& hub = **hub_;
  std::string before = run({"--name", "before"});
  EXPECT_FALSE(hub.container(before));  // not usable yet: no list
  make_ready();
  ASSERT_TRUE(eventually([&] { return state_of(before) == ContainerState::running; }));
  EXPECT_FALSE(sink_->named("containers").empty());

  // Started outside the program: its event brings a new list.
  std::string outside = run({"--name", "outside"});
  ASSERT_TRUE(eventually([&] { return state_of(outside) == ContainerState::running; }));

  // The selection's inspect document arrives after the next list.
  select(*hub_, outside);
  ASSERT_TRUE(eventually([&] {
    auto inspector = nlohmann::json::parse(hub.snapshot())["inspector"];
    return inspector.is_object() && inspector["overview"]["cards"][10]["value"] == "Never";
  }));

  // The program's own stop, then a group stop of a Compose project.
  runtime::spawn(container_action_task(*hub_, "container.stop", before));
  ASSERT_TRUE(eventually([&] { return state_of(before) == ContainerState::exited; }));
  std::string a = run({"--label", "com.docker.compose.project=shop", "--label", "com.docker.compose.service=a"});
  std::string b = run({"--label", "com.docker.compose.project=shop", "--label", "com.docker.compose.service=b"});
  ASSERT_TRUE(eventually([&] { return hub.project_container_ids("shop").size() == 2; }));
  runtime::spawn(container_action_task(*hub_, "group.stop", "shop"));
  ASSERT_TRUE(eventually([&] { return state_of(a) == ContainerState::exited && state_of(b) == ContainerState::exited; }));
  EXPECT_TRUE(sink_->named("toast").empty());

  // A failing action: exactly one error toast, with the engine's message.
  runtime::block_on(container_action_task(*hub_, "container.stop", "no-such-container"));
  auto toasts = sink_->named("toast");
  ASSERT_EQ(toasts.size(), 1u);
  auto toast = nlohmann::json::parse(toasts[0]);
  EXPECT_EQ(toast["error"], true);
  EXPECT_NE(toast["text"].get<std::string>().find("no-such-container"), std::string::npos) << toasts[0];
  EXPECT_TRUE(toasts[0].starts_with("{\"text\":"));

  // Removal follows too; the selected container's disappearance drops the selection.
  runtime::block_on(container_action_task(*hub_, "container.remove", outside));
  ASSERT_TRUE(eventually([&] { return !hub.container(outside); }));
  EXPECT_FALSE(hub.selection());
}

}  // namespace
}  // namespace pemrow
