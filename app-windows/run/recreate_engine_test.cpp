// Editing and re-creating containers against a real engine, through the stand-in supervisor, with
// faults injected at each step of the re-create.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app-windows/commands/pinned_image.h"
#include "app-windows/commands/recreate.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/run/edit_form.h"
#include "app-windows/run/edit_recreate_body.h"
#include "core/recreate/create_body.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/standin_fixture/supervised_engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;

namespace pemrow::run {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using runtime::block_on;

std::filesystem::path bin_dir() { return platform::running_program_path()->parent_path(); }

// A loop that ends at once on SIGTERM, so stopping it takes no grace period.
const json looping_cmd = {"sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1 & wait; done"};

// One supervised engine serves the whole suite, because starting it is costly compared with a
// test. Tests therefore share its state and rely on TearDown to remove containers and volumes; the
// network and the committed image stay.
class Recreate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testing::TestEnv();
    // Only the path is fixed here. The supervisor gets it at start, and a test later writes rules
    // to that file and removes it again.
    faults_ = new std::filesystem::path(env_->dir() / "faults.json");
    auto started = testing::start_supervised_engine(env_->dir(), {"--faults", faults_->string()});
    ASSERT_TRUE(started) << long_text(started.error());
    // Ownership passes to the raw static pointer; engine_, root_ and docker_ point into this
    // object and must not be used after it is deleted.
    stack_ = started->release();
    engine_ = stack_->engine.get();
    root_ = &stack_->root;
    docker_ = &stack_->docker_pipe;
    ASSERT_TRUE(engine_->podman({"create", "--name", "rs-base", testing::Engine::image}));
    // The committed image declares a volume at /cache, so its containers get a volume that their
    // own create body never mentions. The re-create has to carry that one over as well.
    ASSERT_TRUE(engine_->podman({"commit", "--change", "VOLUME /cache", "rs-base", "localhost/withvol:test"}));
    ASSERT_TRUE(engine_->podman({"rm", "rs-base"}));
  }
  static void TearDownTestSuite() {
    // The stack goes first, since its engine works in the directory that env_ provides. After a
    // failed setup the pointer is still null, and deleting null does nothing.
    delete stack_;
    delete faults_;
    delete env_;
  }
  void TearDown() override {
    // The fault file goes first, so that no leftover rule can hit the clean-up. Containers go
    // before volumes, because prune spares a volume that is still in use.
    std::filesystem::remove(*faults_);
    (void)engine_->podman({"rm", "-af"});
    (void)engine_->podman({"volume", "prune", "-f"});
  }

  static json get(const std::string& target) {
    auto doc = block_on(pipes::get_json<json>(*docker_, target));
    EXPECT_TRUE(doc) << target << ": " << long_text(doc.error());
    // A failed request marks the test as failed and yields a null value, so the caller carries on
    // with an empty document.
    return doc ? *doc : json();
  }
  static json inspect(const std::string& name) { return get("/containers/" + text::percent_encode(name) + "/json"); }

  // Creates and starts a container, the way a user's earlier run would have.
  static std::string make(const std::string& name, json body) {
    auto created = block_on(pipes::post_json<json>(*docker_, "/containers/create?name=" + name, std::move(body)));
    EXPECT_TRUE(created) << long_text(created.error());
    // Without an id there is nothing to start. A container that was created but failed to start
    // still returns its id, with the test already marked as failed.
    if (!created) return {};
    std::string id = (*created)["Id"];
    auto started = block_on(pipes::send(*docker_, "POST", "/containers/" + id + "/start"));
    EXPECT_TRUE(started) << long_text(started.error());
    return id;
  }

  // The output of a command run in a container; the error's text when it could not run.
  static std::string exec(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"exec"};
    full.insert(full.end(), args.begin(), args.end());
    auto out = engine_->podman(full);
    return out ? *out : "error: " + out.error().text;
  }

  static std::string make_web(bool publish = true) {
    // Choosing the network's subnet reads the host's interfaces, and fails when one vanishes
    // meanwhile (another engine's container going away): asked again until the network is there.
    EXPECT_TRUE(eventually([] {
      (void)block_on(pipes::post_json<json>(*docker_, "/networks/create", json{{"Name", "rs-net"}}));
      // Success is judged by reading the network, not by the reply to the create. TearDown leaves
      // rs-net in place, so from the second use on the create is refused although the network is
      // there.
      return block_on(pipes::get_json<json>(*docker_, "/networks/rs-net")).has_value();
    }));
    // Gives the container one of each thing a re-create could lose: a volume at /data beside the
    // image's /cache, an environment entry, a restart policy, a network with the alias "api" and,
    // if asked for, a published port. The empty HostPort lets the engine choose a free port.
    return make("web", {{"Image", "localhost/withvol:test"},
                        {"Cmd", looping_cmd},
                        {"Env", {"MODE=dev"}},
                        {"Volumes", {{"/data", json::object()}}},
                        {"ExposedPorts", {{"80/tcp", json::object()}}},
                        {"HostConfig", {{"PortBindings", publish ? json{{"80/tcp", {{{"HostIp", ""}, {"HostPort", ""}}}}} : json::object()},
                                        {"RestartPolicy", {{"Name", "unless-stopped"}}},
                                        {"NetworkMode", "rs-net"}}},
                        {"NetworkingConfig", {{"EndpointsConfig", {{"rs-net", {{"Aliases", {"api"}}}}}}}}});
  }

  // The run sheet's re-create of `name` with the sheet edited by `edit`: the steps it was told of
  // and its outcome.
  template <class Edit>
  static std::pair<std::vector<commands::RecreateStep>, commands::RecreateOutcome> recreate(const std::string& name, Edit edit) {
    // Follows the path of the sheet: inspect the container and its image, fill the form, apply the
    // edit, build the new body and hand everything to recreate_container. The old inspection is
    // taken before anything changes, since the container it describes may be gone afterwards.
    json old = inspect(name);
    // The image is looked up by the id in the inspection, not by its name, which could point to
    // another image by now. If it cannot be read, the form is filled from a null image document.
    auto image = block_on(pipes::get_json<json>(*docker_, "/images/" + text::percent_encode(old["Image"].get<std::string>()) + "/json"));
    EditForm form = edit_form_from_inspect(old, image ? *image : json());
    RunSpec spec = form.spec;
    edit(spec);
    auto built = build_recreate_body(form, spec);
    // A rejected form fails the expectation with its message, and the std::get below then throws,
    // so the re-create is not attempted.
    EXPECT_TRUE(std::holds_alternative<json>(built)) << std::get<FormError>(built).message;
    json body = std::get<json>(built);
    const std::string pinned = block_on(commands::pinned_image(*docker_, old));
    // When the body still names the image as the sheet does, the pinned reference replaces it. The
    // body built from the old inspection below gets the same reference, so both name one image.
    if (body["Image"] == spec.image) body["Image"] = pinned;
    std::vector<commands::RecreateStep> steps;
    // Records each step in order and answers true each time. The lambda needs a name: its
    // coroutine reaches `steps` through the lambda object, which has to live until block_on
    // returns.
    auto progress = [&steps](commands::RecreateStep step) -> Task<bool> {
      steps.push_back(step);
      co_return true;
    };
    auto outcome = block_on(commands::recreate_container(
        progress, {*docker_, spec.name, "recreate", old, body, recreate::recreate_create_body(old, pinned, false), spec.start, true}));
    return {steps, outcome};
  }

  // name -> running, for every container the engine holds.
  static std::map<std::string, bool> containers() {
    std::map<std::string, bool> out;
    // The engine reports names with a leading slash, so "/web" becomes "web". Stopped containers
    // are listed too, which lets the tests notice a leftover as well as a missing one.
    for (const auto& c : get("/containers/json?all=1")) out[c["Names"][0].get<std::string>().substr(1)] = c["State"] == "running";
    return out;
  }

  // Gives an empty text both for a mount without a volume name and for a destination that is not
  // mounted.
  static std::string volume_at(const json& doc, const std::string& destination) {
    for (const auto& m : doc["Mounts"]) {
      if (m["Destination"] == destination) return m.value("Name", "");
    }
    return "";
  }

  // stack_, faults_ and env_ own their objects; the other three only point into the stack.
  static inline testing::TestEnv* env_ = nullptr;
  static inline std::filesystem::path* root_ = nullptr;
  static inline std::filesystem::path* faults_ = nullptr;
  static inline testing::Engine* engine_ = nullptr;
  static inline testing::SupervisedEngine* stack_ = nullptr;
  static inline std::string* docker_ = nullptr;
};

// Moves the container port from 80 to 81 and checks that everything else survives.
TEST_F(Recreate, AnEditedPortKeepsNameDataNetworkAndImageVolume) {
  const std::string old_id = make_web();
  // One file goes into each volume, so reading both back later proves that the data came along and
  // not just the mount points.
  ASSERT_TRUE(engine_->podman({"exec", "web", "sh", "-c", "echo kept > /data/f && echo cached > /cache/f"}));
  const json old = inspect("web");
  // Taken before the re-create: a volume left behind by the test container or made anew for the
  // new one would raise the count.
  const auto volumes_before = get("/volumes")["Volumes"].size();

  // at(0) throws if the form did not pick up the published port, instead of editing a row that
  // does not exist.
  auto [steps, outcome] = recreate("web", [](RunSpec& spec) { spec.ports.at(0).container_port = "81"; });
  ASSERT_TRUE(std::holds_alternative<commands::Recreated>(outcome)) << std::get<commands::RecreateFailure>(outcome).error;
  using S = commands::RecreateStep;
  // "creating" comes twice: first for a test container while the old one is still untouched, then
  // for the real one once the old container has been stopped and removed.
  EXPECT_EQ(steps, (std::vector<S>{S::creating, S::test_created, S::stopping_old, S::removing_old, S::creating, S::starting}));

  EXPECT_EQ(containers(), (std::map<std::string, bool>{{"web", true}}));
  const json now = inspect("web");
  // A different id shows that the container was really replaced and not merely restarted.
  EXPECT_NE(now["Id"], old_id);
  EXPECT_TRUE(now["HostConfig"]["PortBindings"].contains("81/tcp")) << now["HostConfig"]["PortBindings"];
  EXPECT_FALSE(now["HostConfig"]["PortBindings"].contains("80/tcp"));
  EXPECT_EQ(now["HostConfig"]["RestartPolicy"]["Name"], "unless-stopped");
  ASSERT_TRUE(now["NetworkSettings"]["Networks"].contains("rs-net")) << now["NetworkSettings"];
  const auto aliases = now["NetworkSettings"]["Networks"]["rs-net"]["Aliases"];
  // The alias is searched for because the engine may add others of its own to the list.
  EXPECT_NE(std::find(aliases.begin(), aliases.end(), "api"), aliases.end()) << aliases;
  EXPECT_EQ(volume_at(now, "/data"), volume_at(old, "/data"));
  EXPECT_EQ(volume_at(now, "/cache"), volume_at(old, "/cache"));
  EXPECT_EQ(exec({"web", "cat", "/data/f", "/cache/f"}), "kept\ncached\n");
  EXPECT_EQ(get("/volumes")["Volumes"].size(), volumes_before);
  EXPECT_EQ(std::find(now["Config"]["Env"].begin(), now["Config"]["Env"].end(), "MODE=dev") != now["Config"]["Env"].end(), true);
}

TEST_F(Recreate, ATakenNamePutsTheOldContainerBack) {
  make_web();
  make("taken", {{"Image", testing::Engine::image}, {"Cmd", looping_cmd}});
  // The test container has a name of its own, as the web-recreate-* rules below show, so a taken
  // name gets past it. The clash comes later, when the old container has to be put back.
  auto [steps, outcome] = recreate("web", [](RunSpec& spec) { spec.name = "taken"; });
  ASSERT_TRUE(std::holds_alternative<commands::RecreateFailure>(outcome));
  const auto& failure = std::get<commands::RecreateFailure>(outcome);
  EXPECT_NE(failure.error.find("taken"), std::string::npos) << failure.error;
  EXPECT_EQ(failure.note, "The name is taken, so the old container was put back.");
  EXPECT_EQ(containers(), (std::map<std::string, bool>{{"taken", true}, {"web", true}}));
  // The put-back container must rejoin its network, not just run again under its name.
  EXPECT_TRUE(inspect("web")["NetworkSettings"]["Networks"].contains("rs-net"));
}

// Without a published port: Podman records the host port it chose as the container's own, and
// frees it some time after a failed start, so a put-back at once could find it still taken.
TEST_F(Recreate, AStartFailureRollsBackAndCleansUp) {
  make_web(false);
  ASSERT_TRUE(engine_->podman({"exec", "web", "sh", "-c", "echo kept > /data/f"}));
  const auto volumes_before = get("/volumes")["Volumes"].size();
  auto [steps, outcome] = recreate("web", [](RunSpec& spec) {
    // Creating a container does not look for the program, so a missing binary only shows when the
    // container is started.
    spec.command = "/no/such/binary";
    // A wholly blank row must not make the form invalid; recreate() expects the build to succeed.
    spec.volumes.push_back({"", "", false});
  });
  ASSERT_TRUE(std::holds_alternative<commands::RecreateFailure>(outcome));
  EXPECT_EQ(std::get<commands::RecreateFailure>(outcome).note, "The new container could not be created, so the old one was put back.");
  EXPECT_EQ(containers(), (std::map<std::string, bool>{{"web", true}}));
  EXPECT_EQ(exec({"web", "cat", "/data/f"}), "kept\n");
  // The volumes of the failed attempts must be gone, while those of the old container remain.
  EXPECT_EQ(get("/volumes")["Volumes"].size(), volumes_before);
}

// Whatever step fails, one running container named "web" must remain. The cases run in sequence on
// the same name, so each starts from what the previous one left.
TEST_F(Recreate, AFaultAtAnyStepLeavesExactlyOneContainer) {
  // `recreated` says whether the edit is expected to have taken effect in spite of the fault.
  struct Case { std::string name; std::string rule; bool recreated; };
  // OLD stands for the old container's id at the time of the case.
  const std::vector<Case> cases = {
      {"test create refused", R"({"method":"POST","path":"/containers/create","query":{"name":"web-recreate-*"},"status":500})", false},
      {"test create cut", R"({"method":"POST","path":"/containers/create","query":{"name":"web-recreate-*"},"cut_after_bytes":0})", false},
      {"stop refused", R"({"method":"POST","path":"/containers/OLD/stop","status":500})", false},
      {"stop cut", R"({"method":"POST","path":"/containers/OLD/stop","cut_after_bytes":0})", false},
      {"remove refused", R"({"method":"DELETE","path":"/containers/OLD","status":500})", false},
      {"remove cut", R"({"method":"DELETE","path":"/containers/OLD","cut_after_bytes":0})", true},
      {"create refused", R"({"method":"POST","path":"/containers/create","query":{"name":"web"},"status":500,"times":1})", false},
      {"create cut", R"({"method":"POST","path":"/containers/create","query":{"name":"web"},"cut_after_bytes":0,"times":1})", true},
      {"start refused", R"({"method":"POST","path":"/containers/","suffix":"/start","status":500,"times":1})", false},
      {"start cut", R"({"method":"POST","path":"/containers/","suffix":"/start","cut_after_bytes":0,"times":1})", true},
  };
  // The edit changes the environment only: a published port would add Podman's own race between
  // freeing a removed container's host port and the next start, which the port test covers.
  make_web(false);
  // Gives every case its own value, so an entry left by an earlier successful case cannot pass for
  // this one's edit.
  int round = 0;
  for (const auto& c : cases) {
    const std::string old_id = inspect("web")["Id"];
    std::string rule = c.rule;
    if (auto at = rule.find("OLD"); at != std::string::npos) rule.replace(at, 3, old_id);
    // Inserts before the closing brace: for "stop refused" a rule ending in "status":500} then
    // ends in "status":500,"message":"injected: stop refused"}.
    rule.insert(rule.size() - 1, R"(,"message":"injected: )" + c.name + "\"");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the re-create starts.
    std::ofstream(*faults_) << R"({"rules":[)" << rule << "]}";
    const std::string value = "ROUND=" + std::to_string(++round);
    auto [steps, outcome] = recreate("web", [&](RunSpec& spec) { spec.env = {value}; });
    // Removed before the checks, so that their own requests and the next case's inspection meet no
    // fault.
    std::filesystem::remove(*faults_);
    const std::string told = std::holds_alternative<commands::Recreated>(outcome)
                                 ? "recreated"
                                 : std::get<commands::RecreateFailure>(outcome).error + " / " + std::get<commands::RecreateFailure>(outcome).note;
    // Compares the whole map, so a leftover test container, a stopped "web" and a missing one all
    // fail here.
    EXPECT_EQ(containers(), (std::map<std::string, bool>{{"web", true}})) << c.name << ": " << told;
    const bool recreated = std::holds_alternative<commands::Recreated>(outcome);
    EXPECT_EQ(recreated, c.recreated) << c.name << ": " << told;
    const auto env = inspect("web")["Config"]["Env"];
    // Checks the outcome against the engine: the new value must be present exactly when the
    // re-create claims success.
    EXPECT_EQ(std::find(env.begin(), env.end(), value) != env.end(), recreated) << c.name;
  }
}

}  // namespace
}  // namespace pemrow::run
