// Mirrored folders over a real engine through the stand-in: a container binding a host folder
// gets the folder's copy, whose changes wake inotify watchers in the container as a plain bind's
// do, and whose container edits come back to the host. Every wait is on a condition; the limits
// only end a hung run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/run_cli.h"
#include "app-windows/present/share_banners.h"
#include "app-windows/shares/shares_card.h"
#include "core/json/json.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/read_text.h"
#include "tests/test_env/test_env.h"

namespace pemrow {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using runtime::block_on;
using namespace std::chrono_literals;

template <class F>
bool eventually(F condition) {
  auto give_up = std::chrono::steady_clock::now() + 500s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

using testing::read_text;

bool has_line(const fs::path& file, const std::string& line) {
  std::istringstream lines(read_text(file));
  for (std::string at; std::getline(lines, at);) {
    if (at == line) return true;
  }
  return false;
}

// Writes `bytes` on a new connection and reads until the supervisor closes it.
Task<std::string> exchange(std::string pipe, std::string bytes) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  boost::system::error_code ec;
  co_await boost::asio::async_write(*opened.pipe, boost::asio::buffer(bytes), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  std::string reply;
  co_await boost::asio::async_read(*opened.pipe, boost::asio::dynamic_buffer(reply), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  co_return reply;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class SharesEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::Standin::start(env_);
    ASSERT_TRUE(started) << long_text(started.error());
    standin_ = std::move(*started);
  }

  // A folder holding the probe, a file and a repository's metadata.
  fs::path project(const std::string& name) {
    fs::path folder = env_.dir() / name;
    fs::create_directories(folder / ".git");
    std::ofstream(folder / ".git" / "HEAD") << "ref: refs/heads/main\n";
    std::ofstream(folder / "index.js") << "console.log(1)\n";
    fs::copy_file(INOTIFY_PROBE_BINARY, folder / "probe");
    fs::permissions(folder / "probe", fs::perms(0755));
    return folder;
  }

  Result<std::string> create(const std::string& name, const fs::path& folder, const std::string& out, Json labels = Json::object()) {
    Json body{{"Image", standin_->image()},
              {"Cmd", {"/app/probe", "/app", out}},
              {"Labels", labels},
              {"HostConfig", {{"Binds", {folder.string() + ":/app"}}}}};
    auto created = block_on(pipes::post_json<Json>(standin_->docker_pipe(), "/containers/create?name=" + text::percent_encode(name), body));
    if (!created) return fail(created.error());
    return (*created)["Id"].get<std::string>();
  }

  Status start(const std::string& id) { return standin_->post("/containers/" + id + "/start"); }

  // A container running a shell script with `folder` bound at /app.
  Result<std::string> run_script(const std::string& name, const fs::path& folder, const std::string& script,
                                 const std::string& restart = "no") {
    Json body{{"Image", standin_->image()},
              {"Cmd", {"sh", "-c", script}},
              {"HostConfig", {{"Binds", {folder.string() + ":/app"}}, {"RestartPolicy", {{"Name", restart}}}}}};
    auto created = block_on(pipes::post_json<Json>(standin_->docker_pipe(), "/containers/create?name=" + text::percent_encode(name), body));
    if (!created) return fail(created.error());
    std::string id = (*created)["Id"].get<std::string>();
    if (auto started = start(id); !started) return fail(started.error());
    return id;
  }

  fs::path copy_of(const fs::path& folder) {
    for (const auto& share : shares()) {
      if (share.is_object() && share["Path"] == folder.string()) return standin_->root() / "shares" / share["Id"].get<std::string>() / "copy";
    }
    return {};
  }

  // The bind source the engine itself holds, and the one the docker pipe shows.
  std::string engine_source(const std::string& id) {
    auto inspect = block_on(pipes::get_json<Json>(standin_->engine_pipe(), "/containers/" + id + "/json"));
    return inspect ? (*inspect)["Mounts"][0].value("Source", "") : "<" + long_text(inspect.error()) + ">";
  }
  std::string shown_source(const std::string& id) {
    auto inspect = block_on(pipes::get_json<Json>(standin_->docker_pipe(), "/containers/" + id + "/json"));
    return inspect ? (*inspect)["Mounts"][0].value("Source", "") : "<" + long_text(inspect.error()) + ">";
  }

  bool exited(const std::string& id) {
    auto inspect = block_on(pipes::get_json<Json>(standin_->docker_pipe(), "/containers/" + id + "/json"));
    return inspect && (*inspect)["State"].value("Status", "") == "exited";
  }

  std::string state_of(const std::string& id) {
    auto inspect = block_on(pipes::get_json<Json>(standin_->docker_pipe(), "/containers/" + id + "/json"));
    return inspect ? (*inspect)["State"].dump() : long_text(inspect.error());
  }

  Json shares() {
    auto list = block_on(pipes::get_json<Json>(standin_->docker_pipe(), "/pemrow/shares"));
    return list ? *list : Json(long_text(list.error()));
  }

  void remove(const std::string& id) { (void)block_on(pipes::send(standin_->docker_pipe(), "DELETE", "/containers/" + id + "?force=true")); }

  testing::TestEnv env_;
  std::unique_ptr<testing::Standin> standin_;
};

TEST_F(SharesEngine, HostEditsWakeWatchersInTheContainerAndContainerEditsComeBack) {
  fs::path folder = project("project");
  auto mirrored = create("mirrored", folder, "/app/out/events");
  ASSERT_TRUE(mirrored) << long_text(mirrored.error());
  // The same folder bound plainly, as the peer: the container opts out of mirroring.
  auto plain = create("plain", folder, "/app/out-plain/events", {{"pemrow.sync", "false"}});
  ASSERT_TRUE(plain) << long_text(plain.error());

  Json list = shares();
  ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump();
  const Json& share = list[0];
  fs::path copy = standin_->root() / "shares" / share["Id"].get<std::string>() / "copy";
  EXPECT_EQ(share["Path"], folder.string());
  EXPECT_EQ(share["State"], "mirroring");
  EXPECT_EQ(share["Sync"]["InitialDone"], true);
  EXPECT_EQ(share["Sync"]["Containers"], Json::array({"mirrored"}));
  EXPECT_EQ(share["Sync"]["Git"], "windows");
  EXPECT_EQ(share["Sync"]["Repository"], folder.string());
  EXPECT_EQ(share["Writeback"]["Conflicts"], 0);
  // The repository's metadata stays on the host; the rest is copied before the container exists.
  EXPECT_TRUE(fs::exists(copy / "index.js"));
  EXPECT_FALSE(fs::exists(copy / ".git"));

  EXPECT_EQ(engine_source(*mirrored), copy.string());
  EXPECT_EQ(shown_source(*mirrored), folder.string());
  EXPECT_EQ(engine_source(*plain), folder.string());
  auto listed = block_on(pipes::get_json<Json>(standin_->docker_pipe(), "/containers/json?all=true"));
  ASSERT_TRUE(listed);
  for (const auto& container : *listed) EXPECT_EQ(container["Mounts"][0]["Source"], folder.string()) << container.dump();

  ASSERT_TRUE(start(*mirrored));
  ASSERT_TRUE(start(*plain));
  // The probes' first line, written in the container: the mirrored one comes back through the agent.
  ASSERT_TRUE(eventually([&] { return has_line(folder / "out" / "events", "ready"); })) << standin_->log();
  ASSERT_TRUE(eventually([&] { return has_line(folder / "out-plain" / "events", "ready"); }));

  // A host edit wakes the watcher behind the mirror, as it wakes the one behind the plain bind.
  std::ofstream(folder / "hello.txt") << "hello\n";
  EXPECT_TRUE(eventually([&] { return has_line(folder / "out-plain" / "events", "hello.txt"); }));
  EXPECT_TRUE(eventually([&] { return has_line(folder / "out" / "events", "hello.txt"); })) << read_text(folder / "out" / "events");
  EXPECT_EQ(read_text(copy / "hello.txt"), "hello\n");
  remove(*mirrored);
  remove(*plain);
}

// A client that keeps its connection cannot send a second request past the supervisor: a create
// sent that way would reach the engine without its binds rewritten.
TEST_F(SharesEngine, ARelayedReplyEndsAConnectionTheClientWouldKeep) {
  std::string two = "GET /_ping HTTP/1.1\r\nHost: docker\r\n\r\nGET /version HTTP/1.1\r\nHost: docker\r\n\r\n";
  std::string reply = block_on(exchange(standin_->docker_pipe(), two));
  EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u) << reply;
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
}

TEST_F(SharesEngine, SyncBindsOffIsSeenAfterARestartAndANewContainerBindsTheHostFolder) {
  fs::path folder = project("project");
  auto set = block_on(pipes::run_cli(standin_->root(), {"config", "set", "--json", "sync_binds=false"}));
  ASSERT_TRUE(set) << long_text(set.error());
  // Until the restart the machine runs as it started: still mirrored.
  auto before = create("before", folder, "/app/out/events");
  ASSERT_TRUE(before) << long_text(before.error());
  EXPECT_NE(engine_source(*before), folder.string());
  EXPECT_EQ(shares().size(), 1u);

  for (std::vector<std::string> args : {std::vector<std::string>{"stop", "--json"}, std::vector<std::string>{"start", "--json"}}) {
    auto ran = block_on(pipes::run_cli(standin_->root(), args));
    ASSERT_TRUE(ran) << long_text(ran.error());
  }
  ASSERT_TRUE(eventually([&] { return block_on(pipes::send(standin_->docker_pipe(), "GET", "/_ping")).has_value(); }));
  auto after = create("after", folder, "/app/out/events");
  ASSERT_TRUE(after) << long_text(after.error());
  EXPECT_EQ(engine_source(*after), folder.string());
  EXPECT_EQ(shares(), Json::array());
  remove(*before);
  remove(*after);
}

// A link put in the folder's place while the machine is stopped: at the start the share fails
// naming the folder, a container binding it is refused, and nothing is written where the link leads.
TEST_F(SharesEngine, AFolderReplacedByALinkWhileStoppedIsNotMirroredAgain) {
  fs::path folder = project("project");
  fs::path other = env_.dir() / "other";
  fs::create_directories(other);
  std::ofstream(other / "theirs.txt") << "not shared\n";
  auto before = create("pinned", folder, "/app/out/events");
  ASSERT_TRUE(before) << long_text(before.error());
  fs::path copy = copy_of(folder);
  ASSERT_FALSE(copy.empty()) << shares().dump();

  auto stopped = block_on(pipes::run_cli(standin_->root(), {"stop", "--json"}));
  ASSERT_TRUE(stopped) << long_text(stopped.error());
  fs::rename(folder, env_.dir() / "project-moved");
  fs::create_directory_symlink(other, folder);
  // Written in the copy while the machine was stopped: a start would bring it to the host folder.
  std::ofstream(copy / "from-container.txt") << "container\n";
  auto started = block_on(pipes::run_cli(standin_->root(), {"start", "--json"}));
  ASSERT_TRUE(started) << long_text(started.error());

  Json list;
  ASSERT_TRUE(eventually([&] {
    list = shares();
    return list.is_array() && list.size() == 1 && list[0]["State"] != "copying";
  })) << list.dump();
  ASSERT_EQ(list[0]["State"], "failed") << list.dump();
  std::string named = folder.string() + " now leads to another folder";
  EXPECT_NE(list[0]["Error"].get<std::string>().find(named), std::string::npos) << list.dump();
  EXPECT_NE(standin_->log().find(named), std::string::npos);
  // What the app makes of the reply: the failed folder's banner, and the failure on its row.
  auto read = json::read_text<std::vector<Share>>(list.dump());
  ASSERT_TRUE(read) << long_text(read.error());
  VmState vm;
  vm.state = Phase::running;
  vm.api_ready = true;
  vm.live = true;
  auto banners = shares::build_share_banners(vm, *read);
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].text, folder.string() + " could not be mirrored for hot reload.");
  EXPECT_NE(shares::share_folder_row(read->front(), true, false, {}).detail.find(named), std::string::npos);

  auto after = create("after", folder, "/app/out/events");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().status, 500) << long_text(after.error());
  EXPECT_NE(long_text(after.error()).find(named), std::string::npos) << long_text(after.error());

  EXPECT_FALSE(fs::exists(other / "from-container.txt"));
  EXPECT_FALSE(fs::exists(other / "out"));
  EXPECT_FALSE(fs::exists(copy / "theirs.txt"));
  remove(*before);
}

// In a container: a folder renamed beside a file whose name extends it, then edited; a folder
// removed whole that holds a nested repository's metadata the copy never had.
TEST_F(SharesEngine, ContainerRenamesAndRemovesOfFoldersKeepTheHostFolderWhole) {
  fs::path folder = project("project");
  fs::create_directories(folder / "app");
  std::ofstream(folder / "app" / "x.txt") << "v1\n";
  std::ofstream(folder / "app.js") << "sibling\n";
  fs::create_directories(folder / "pkg" / ".git");
  std::ofstream(folder / "pkg" / ".git" / "HEAD") << "ref: refs/heads/main\n";
  std::ofstream(folder / "pkg" / "seen.txt") << "seen\n";
  // Names the frames cannot carry: left out, the rest mirrored.
  std::ofstream(folder / "back\\slash.txt") << "odd\n";
  std::ofstream(folder / "\xff.txt") << "odd\n";
  auto id = run_script("folders", folder,
                       "mv /app/app /app/app2 && echo moved > /app/moved; "
                       "until [ -f /app/go ]; do sleep 0.1; done; echo v2 > /app/app2/x.txt; "
                       "rm -rf /app/pkg; echo removed > /app/removed; sleep 1000");
  ASSERT_TRUE(id) << long_text(id.error());
  fs::path copy = copy_of(folder);
  ASSERT_TRUE(eventually([&] { return (has_line(folder / "moved", "moved") && fs::exists(folder / "app2" / "x.txt")) || exited(*id); }));
  ASSERT_TRUE(has_line(folder / "moved", "moved") && fs::exists(folder / "app2" / "x.txt")) << state_of(*id) << standin_->log();
  std::ofstream(folder / "go") << "go\n";
  ASSERT_TRUE(eventually([&] { return has_line(folder / "removed", "removed"); }));
  EXPECT_TRUE(eventually([&] { return read_text(folder / "app2" / "x.txt") == "v2\n"; })) << read_text(folder / "app2" / "x.txt");
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder / "pkg" / "seen.txt"); }));
  EXPECT_EQ(read_text(copy / "app2" / "x.txt"), "v2\n");
  EXPECT_FALSE(fs::exists(folder / "app"));
  EXPECT_EQ(read_text(folder / "app.js"), "sibling\n");
  EXPECT_EQ(read_text(folder / "pkg" / ".git" / "HEAD"), "ref: refs/heads/main\n");
  Json list = shares();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["Writeback"]["Conflicts"], 0) << list.dump();
  EXPECT_EQ(list[0]["Writeback"]["Failed"], 0) << list.dump();
  EXPECT_EQ(list[0]["State"], "mirroring") << list.dump();
  EXPECT_EQ(list[0]["Skipped"], Json::array({"\\xff.txt", "back\\slash.txt"})) << list.dump();
  EXPECT_FALSE(fs::exists(copy / "back\\slash.txt"));
  remove(*id);
}

// A stop and start of the machine: what the container writes at its stop signal reaches the host,
// and each side's changes made while stopped are applied once, none brought back, before the
// container runs again.
TEST_F(SharesEngine, StopAndStartKeepWhatEachSideWroteAndDeleted) {
  fs::path folder = project("project");
  std::ofstream(folder / "in-copy.txt") << "v1\n";
  std::ofstream(folder / "on-host.txt") << "v1\n";
  std::ofstream(folder / "gone.txt") << "v1\n";
  // Each run notes in one file what it found at its start; its stop signal writes a last flush.
  auto id = run_script("stopping", folder,
                       "trap 'echo flushed >> /app/flush; exit 0' TERM; "
                       "{ cat /app/in-copy.txt /app/on-host.txt; [ -e /app/gone.txt ] && echo gone.txt; echo run; } >> /app/runs; "
                       "while true; do sleep 0.1; done",
                       "unless-stopped");
  ASSERT_TRUE(id) << long_text(id.error());
  fs::path copy = copy_of(folder);
  auto runs = [&] { return count(read_text(folder / "runs"), "run\n"); };
  ASSERT_TRUE(eventually([&] { return runs() == 1 || exited(*id); }));
  ASSERT_EQ(read_text(folder / "runs"), "v1\nv1\ngone.txt\nrun\n") << state_of(*id) << standin_->log();

  auto stopped = block_on(pipes::run_cli(standin_->root(), {"stop", "--json"}));
  ASSERT_TRUE(stopped) << long_text(stopped.error());
  EXPECT_EQ(read_text(folder / "flush"), "flushed\n") << standin_->log();
  EXPECT_EQ(read_text(copy / "flush"), "flushed\n");

  std::ofstream(copy / "in-copy.txt") << "v2 in the copy\n";
  std::ofstream(folder / "on-host.txt") << "v2 on the host\n";
  fs::remove(folder / "gone.txt");

  auto started = block_on(pipes::run_cli(standin_->root(), {"start", "--json"}));
  ASSERT_TRUE(started) << long_text(started.error());
  ASSERT_TRUE(eventually([&] { return runs() == 2 || exited(*id); })) << read_text(folder / "runs");
  EXPECT_EQ(read_text(folder / "runs"), "v1\nv1\ngone.txt\nrun\nv2 in the copy\nv2 on the host\nrun\n") << state_of(*id) << standin_->log();
  EXPECT_EQ(read_text(folder / "in-copy.txt"), "v2 in the copy\n");
  EXPECT_EQ(read_text(copy / "on-host.txt"), "v2 on the host\n");
  EXPECT_FALSE(fs::exists(folder / "gone.txt"));
  EXPECT_FALSE(fs::exists(copy / "gone.txt"));
  EXPECT_EQ(read_text(folder / "flush"), "flushed\n");
  Json list = shares();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["Writeback"]["Conflicts"], 0) << list.dump();
  EXPECT_EQ(list[0]["State"], "mirroring") << list.dump();
  remove(*id);
}

// A container whose folder's mirror fails at the machine's start stays stopped, as a new one
// binding it is refused: it would work on a copy that no longer reaches the host. It resumes at
// a later start that mirrors the folder again.
TEST_F(SharesEngine, AContainerWhoseMirrorFailedStaysStoppedUntilAStartMirrorsItAgain) {
  fs::path folder = project("project");
  auto id = run_script("resumed", folder, "trap 'exit 0' TERM; echo run >> /app/runs; while true; do sleep 0.1; done", "unless-stopped");
  ASSERT_TRUE(id) << long_text(id.error());
  auto runs = [&] { return count(read_text(folder / "runs"), "run\n"); };
  ASSERT_TRUE(eventually([&] { return runs() == 1 || exited(*id); }));
  ASSERT_EQ(runs(), 1) << state_of(*id) << standin_->log();
  auto machine = [&](const char* command) { return block_on(pipes::run_cli(standin_->root(), {command, "--json"})).has_value(); };
  ASSERT_TRUE(machine("stop"));

  // The folder's path comes to lead elsewhere while no mirror ran: its mirror refuses to start.
  fs::path away = folder.string() + ".away";
  fs::rename(folder, away);
  fs::path elsewhere = env_.dir() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folder);
  ASSERT_TRUE(machine("start"));
  Json list = shares();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["State"], "failed") << list.dump();
  EXPECT_TRUE(exited(*id)) << state_of(*id);

  fs::remove(folder);
  fs::rename(away, folder);
  ASSERT_TRUE(machine("stop"));
  ASSERT_TRUE(machine("start"));
  EXPECT_TRUE(eventually([&] { return runs() >= 2 || exited(*id); })) << state_of(*id);
  EXPECT_EQ(runs(), 2) << state_of(*id) << standin_->log();
  EXPECT_EQ(shares()[0]["State"], "mirroring") << shares().dump();
  remove(*id);
}

}  // namespace
}  // namespace pemrow
