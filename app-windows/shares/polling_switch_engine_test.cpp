// The polling switch against a real engine through the stand-in supervisor: a running container is
// made again under its name with the polling variables and runs again; a stopped one stays
// stopped; a Compose container only gets its lines copied; "No" and an unknown id change nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app-windows/hub/hub.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/shares/polling_switch.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/standin_fixture/supervised_engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::shares {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using runtime::block_on;
using testing::eventually;

std::filesystem::path bin_dir() { return platform::running_program_path()->parent_path(); }

// A loop that ends at once on SIGTERM, so stopping it takes no grace period.
const json looping_cmd = {"sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1 & wait; done"};

// What the switch asked of the desktop, and its answers.
struct Desk {
  // Set to false to play a user who answers No.
  bool answer = true;
  // Holds the captions only; the text of the question is dropped.
  std::vector<std::string> asked;
  std::vector<std::string> copied;
  std::vector<std::pair<std::string, bool>> toasts;
  // The callbacks keep a pointer to this object, so it must outlive the switch; `run_switch`
  // ensures that by blocking until the coroutine is done.
  SwitchUi ui() {
    return {.ask = [this](std::string caption, std::string) -> Task<bool> {
              asked.push_back(caption);
              co_return answer;
            },
            .copy = [this](std::string text) -> Task<bool> {
              copied.push_back(text);
              co_return true;
            },
            .toast = [this](std::string text, bool error) { toasts.emplace_back(std::move(text), error); }};
  }
};

// Shares one engine among all tests, since starting it is the costly part, while each test gets a
// fresh hub and leaves no containers behind. The tests can therefore use fixed short names and
// create what they need without regard to order.
class PollingSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::TestEnv();
    auto started = testing::start_supervised_engine(env_->dir());
    ASSERT_TRUE(started) << long_text(started.error());
    // Ownership passes to `stack_`, which `TearDownTestSuite` deletes. The three pointers set next
    // only borrow from it and must not be deleted themselves.
    stack_ = started->release();
    engine_ = stack_->engine.get();
    root_ = &stack_->root;
    docker_ = &stack_->docker_pipe;
  }
  static void TearDownTestSuite() {
    // The engine goes first because it was started in the directory that `env_` provides.
    delete stack_;
    delete env_;
  }
  void SetUp() override {
    // The hub's events go to an empty callback, as no page listens here.
    hub_ = std::make_shared<Hub>([](const std::string&, const std::string&) {}, *root_, runtime::executor());
    // The hub's loops do not run here, so it never learns of the new container: its bounded wait
    // for it passes without sleeping.
    hub_->pause = [](std::chrono::steady_clock::duration) -> Task<void> { co_return; };
  }
  // Removes running and stopped containers alike. The result is dropped, so a failed clean-up does
  // not fail the test that came before it.
  void TearDown() override { (void)engine_->podman({"rm", "-af"}); }

  // Accepts a name as well as an id, which lets a test find the new container before it knows its
  // id. The text after `EXPECT_TRUE` is built only on failure, so `error()` is not read from a
  // good reply.
  static json inspect(const std::string& name) {
    auto doc = block_on(pipes::get_json<json>(*docker_, "/containers/" + text::percent_encode(name) + "/json"));
    EXPECT_TRUE(doc) << name << ": " << long_text(doc.error());
    return doc ? *doc : json();
  }
  // Creates a container over the same pipe that the switch uses and returns its id, or an empty
  // text if that failed. The name goes into the query unescaped, so keep to plain ones such as
  // "pw".
  static std::string make(const std::string& name, json body, bool start) {
    // Image and command replace whatever the given body holds, so tests pass only the settings
    // they are about.
    body["Image"] = testing::Engine::image;
    body["Cmd"] = looping_cmd;
    auto created = block_on(pipes::post_json<json>(*docker_, "/containers/create?name=" + name, std::move(body)));
    EXPECT_TRUE(created) << long_text(created.error());
    std::string id = created ? (*created)["Id"].get<std::string>() : "";
    if (start) {
      auto started = block_on(pipes::send(*docker_, "POST", "/containers/" + id + "/start"));
      EXPECT_TRUE(started) << long_text(started.error());
    }
    return id;
  }
  static std::vector<std::string> env_of(const json& doc) { return doc["Config"]["Env"].get<std::vector<std::string>>(); }
  static bool has(const std::vector<std::string>& env, const std::string& item) {
    return std::find(env.begin(), env.end(), item) != env.end();
  }
  static std::vector<std::string> names() {
    // `all=1` lists stopped containers too; without it a leftover that is not running would go
    // unnoticed.
    auto list = block_on(pipes::get_json<json>(*docker_, "/containers/json?all=1"));
    EXPECT_TRUE(list);
    std::vector<std::string> out;
    for (const auto& c : *list) {
      for (const auto& n : c["Names"]) out.push_back(n.get<std::string>());
    }
    return out;
  }
  // Returns only when the switch has finished, so the tests may read the desk's lists straight
  // afterwards.
  void run_switch(Desk& desk, const std::string& id) { block_on(polling_switch(desk.ui(), hub_, id)); }

  static testing::TestEnv* env_;
  static std::filesystem::path* root_;
  static testing::Engine* engine_;
  static testing::SupervisedEngine* stack_;
  static std::string* docker_;
  std::shared_ptr<Hub> hub_;
};

testing::TestEnv* PollingSwitch::env_ = nullptr;
std::filesystem::path* PollingSwitch::root_ = nullptr;
testing::Engine* PollingSwitch::engine_ = nullptr;
testing::SupervisedEngine* PollingSwitch::stack_ = nullptr;
std::string* PollingSwitch::docker_ = nullptr;

TEST_F(PollingSwitch, ARunningContainerIsMadeAgainWithThePollingVariablesAndRuns) {
  // The container starts with a value of its own, 0, for a variable that the switch would set to
  // 1, and with one variable the switch has no interest in.
  const std::string old_id = make("pw", {{"Env", {"CHOKIDAR_USEPOLLING=0", "MODE=dev"}}}, true);
  Desk desk;
  run_switch(desk, old_id);
  ASSERT_EQ(desk.asked.size(), 1u);
  // Guards the `back()` calls below, which are undefined on an empty list.
  ASSERT_FALSE(desk.toasts.empty());
  EXPECT_FALSE(desk.toasts.back().second) << desk.toasts.back().first;
  // The last toast is the outcome; the "working" toast comes before it.
  EXPECT_EQ(desk.toasts.back().first, i18n::translate_with_args("windows.sync.pollingDone", {"pw"}));
  json now = inspect("pw");
  // A new id under the old name proves that the container was made again and not merely restarted.
  EXPECT_NE(now["Id"], old_id);
  EXPECT_TRUE(now["State"]["Running"].get<bool>());
  auto env = env_of(now);
  EXPECT_TRUE(has(env, "CHOKIDAR_USEPOLLING=0"));  // its own value is kept
  // Rules out a second entry for the same variable beside the one that was kept.
  EXPECT_FALSE(has(env, "CHOKIDAR_USEPOLLING=1"));
  EXPECT_TRUE(has(env, "MODE=dev"));
  // The other three polling variables, which the container did not have, must all be added.
  for (const char* item : {"WATCHPACK_POLLING=true", "WATCHFILES_FORCE_POLLING=1", "DOTNET_USE_POLLING_FILE_WATCHER=1"}) {
    EXPECT_TRUE(has(env, item)) << item;
  }
  for (const std::string& name : names()) EXPECT_EQ(name.find("polling"), std::string::npos) << name;  // no trial left
}

TEST_F(PollingSwitch, AStoppedContainerStaysStopped) {
  const std::string old_id = make("ps", json::object(), false);
  Desk desk;
  run_switch(desk, old_id);
  json now = inspect("ps");
  EXPECT_NE(now["Id"], old_id);
  // The re-creation must carry over the stopped state: `was_running` gives false here, so no start
  // is requested.
  EXPECT_FALSE(now["State"]["Running"].get<bool>());
  EXPECT_TRUE(has(env_of(now), "WATCHPACK_POLLING=true"));
}

TEST_F(PollingSwitch, ComposeNoAndUnknownChangeNothing) {
  // The label is present but empty, which pins the rule that its presence decides and not its
  // value.
  const std::string compose_id = make("pc", {{"Labels", {{"com.docker.compose.project", ""}}}}, true);
  Desk compose;
  run_switch(compose, compose_id);
  EXPECT_TRUE(compose.asked.empty());
  EXPECT_EQ(compose.copied, std::vector<std::string>{compose_polling_environment()});
  // Exactly one toast shows that the switch returned before the "working" message.
  ASSERT_EQ(compose.toasts.size(), 1u);
  EXPECT_EQ(compose.toasts[0].first, i18n::translate_with_args("windows.sync.composeCopied", {"pc"}));
  // The unchanged id shows that the Compose container was not replaced.
  EXPECT_EQ(inspect("pc")["Id"], compose_id);

  const std::string kept_id = make("pn", json::object(), true);
  Desk no;
  no.answer = false;
  run_switch(no, kept_id);
  EXPECT_EQ(no.asked.size(), 1u);
  // A No returns before the "working" toast, so the user sees no message at all.
  EXPECT_TRUE(no.toasts.empty());
  json kept = inspect("pn");
  EXPECT_EQ(kept["Id"], kept_id);
  EXPECT_FALSE(has(env_of(kept), "WATCHPACK_POLLING=true"));

  // The inspect request fails for this id, so the only outcome is an error toast, with no question
  // before it.
  Desk gone;
  run_switch(gone, "no-such-container");
  EXPECT_TRUE(gone.asked.empty());
  ASSERT_EQ(gone.toasts.size(), 1u);
  EXPECT_TRUE(gone.toasts[0].second);
}

}  // namespace
}  // namespace pemrow::shares
