// The whole hub against the stand-in supervisor over a real engine: `vm.start` from a stopped
// machine reaches running and the list fills; statistics flow only while a window is open; the
// machine stopped clears the list and keeps the selection.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <functional>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app-windows/commands/action_tasks.h"
#include "app-windows/hub/hub.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/run_cli.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;

namespace pemrow {
namespace {

namespace asio = boost::asio;

std::filesystem::path bin_dir() { return platform::running_program_path()->parent_path(); }

// Sends the bytes as they are and reads until the other side closes, so the request itself must
// ask for the connection to be closed. The end of the stream arrives as an error, which is
// swallowed, and what was read by then is the reply.
Task<std::string> raw_exchange(std::string pipe, std::string bytes) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  boost::system::error_code ec;
  co_await asio::async_write(*opened.pipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  std::string reply;
  co_await asio::async_read(*opened.pipe, asio::dynamic_buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  co_return reply;
}

// Shared with the hub's callback, which holds its own reference, so an event that comes late still
// finds the list alive.
struct Sink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

class StandinHub : public ::testing::Test {
 protected:
  // The order matters: the supervisor starts first, its control socket has to exist before the
  // command line is used, and the hub starts its loops once the machine is initialised.
  void SetUp() override {
    // `pemrow`, `wsl` and `wslc` of the stand-in, found on the search path.
    env.set("PATH", bin_dir().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin"));
    // Made before the supervisor starts, since its output goes to a file in this directory.
    std::filesystem::create_directories(root / "logs");
    auto child = platform::spawn_child({.program = bin_dir() / "pemrow-supervisor", .args = {"--root", root.string()},
                                        .log_to = root / "logs" / "host.log"});
    ASSERT_TRUE(child) << child.error().text;
    supervisor = std::move(*child);
    ASSERT_TRUE(eventually([&] {
      auto socket = platform::pipe_socket_path(pipes::pipe_path(root, pipes::control_pipe), false);
      return socket && std::filesystem::exists(*socket);
    }));
    std::vector<std::string> init{"init"};
    ASSERT_TRUE(runtime::block_on(pipes::run_cli(root, init)));
    hub = std::make_shared<Hub>(
        [sink = sink](const std::string& name, const std::string& payload) {
          std::lock_guard lock(sink->mutex);
          sink->events.emplace_back(name, payload);
        },
        root, runtime::executor());
    Hub::start(hub);
  }
  void TearDown() override {
    // The machine is stopped while the supervisor still runs; only then is the supervisor
    // signalled and waited for, so that no process outlives the test. The result of the stop is
    // ignored so that the cleanup goes on.
    std::vector<std::string> stop{"stop", "--json"};
    (void)runtime::block_on(pipes::run_cli(root, stop));
    ::kill(supervisor.id(), SIGTERM);
    (void)supervisor.wait();
  }
  std::string log() const {
    std::ifstream in(root / "logs" / "host.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Text for a failure message: the toasts and container lists sent so far, each cut to 300 bytes.
  std::string toasts() {
    std::lock_guard lock(sink->mutex);
    std::string out;
    for (auto& [name, payload] : sink->events) {
      if (name == "toast" || name == "containers") out += name + " " + payload.substr(0, 300) + "\n";
    }
    return out;
  }
  // Tile 0 is the machine's CPU, so this counts the statistics ticks that reached the state, up to
  // the ring's limit.
  size_t cpu_samples() { return hub->panel_snapshot()["tiles"][0]["ring"]["samples"].size(); }
  // Builds a one-program image, imports it through the engine's pipe and returns its id, or an
  // empty string when the reply has none.
  std::string import_image() {
    auto dir = env.dir() / "image";
    std::filesystem::create_directories(dir / "bin");
    // Nothing else is copied in, so this busybox must be statically linked to run inside the
    // container. It picks its applet by the name it is called with, hence the links.
    std::filesystem::copy_file("/bin/busybox", dir / "bin" / "busybox");
    for (const char* applet : {"sh", "sleep"}) std::filesystem::create_symlink("busybox", dir / "bin" / applet);
    auto tar = platform::spawn_child({.program = "tar", .args = {"-C", dir.string(), "-cf", (env.dir() / "image.tar").string(), "."}});
    // Waits for tar to exit, so the archive is complete when it is read below.
    EXPECT_TRUE(tar && tar->wait());
    std::ifstream file(env.dir() / "image.tar", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::string reply = runtime::block_on(raw_exchange(
        pipes::pipe_path(root, pipes::docker_pipe),
        "POST /images/create?fromSrc=-&repo=localhost/hub-test&tag=1 HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/x-tar\r\nContent-Length: " + std::to_string(bytes.size()) +
            "\r\nConnection: close\r\n\r\n" + bytes));
    auto at = reply.find("sha256:");
    // The id is the 7 characters of the prefix and 64 hex digits, 71 in all.
    return at == std::string::npos ? std::string() : reply.substr(at, 71);
  }

  testing::TestEnv env;
  // Built from `env`, which therefore has to be declared before it.
  std::filesystem::path root = env.dir() / "root";
  platform::ChildProcess supervisor;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<Hub> hub;
};

TEST_F(StandinHub, StartFollowStatisticsAndStop) {
  // Stopped: no list, the list area offers the start.
  ASSERT_TRUE(eventually([&] { return hub->vm_state().live; })) << log();
  auto area = nlohmann::json::parse(hub->snapshot())["listArea"];
  EXPECT_EQ(area["kind"], "stopped");

  // The task's end does not mean that the hub has seen the new state: that comes through its
  // loops, so each result is polled for.
  runtime::block_on(vm_action_task(hub, "vm.start"));
  ASSERT_TRUE(eventually([&] { return hub->engine_ready(); })) << log();
  // The list is fetched after the engine becomes ready, so its part may still be null for a
  // moment.
  ASSERT_TRUE(eventually([&] { return hub->container("none") == std::nullopt && !nlohmann::json::parse(hub->snapshot())["containers"].is_null(); }));
  EXPECT_TRUE(nlohmann::json::parse(hub->snapshot())["listArea"].is_null());

  std::string image = import_image();
  ASSERT_FALSE(image.empty());
  // The shell is the container's first process, for which the kernel ignores a TERM without a
  // handler; the trap lets it exit when asked. The short sleeps matter because the shell runs the
  // trap only between commands.
  auto created = runtime::block_on(pipes::post_json<nlohmann::json>(
      hub->docker_pipe(), "/containers/create?name=watched",
      nlohmann::json{{"Image", image}, {"Cmd", {"sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"}}}));
  ASSERT_TRUE(created) << long_text(created.error());
  std::string id = (*created)["Id"];
  runtime::block_on(container_action_task(hub, "container.start", id));
  // Waits until the container list shows the start, so that the selection below finds a running
  // container.
  ASSERT_TRUE(eventually([&] {
    auto m = hub->container(id);
    return m && m->state == ContainerState::running;
  })) << toasts() << log();
  select(hub, id);

  // No window shows live data: the engine has long been ready, yet no statistics stream is open.
  EXPECT_FALSE(hub->following_stats);
  EXPECT_EQ(cpu_samples(), 0u);
  hub->viewing.send(true);
  // Two samples prove that the stream goes on after its first tick.
  ASSERT_TRUE(eventually([&] { return cpu_samples() >= 2; }));
  EXPECT_TRUE(hub->following_stats);
  auto charts = nlohmann::json::parse(hub->snapshot())["inspector"]["stats"]["charts"];
  EXPECT_FALSE(charts[0]["ring"]["samples"].empty());
  // The value is unchanged, yet `send` still wakes the loop, which must look again and keep the
  // stream open.
  hub->viewing.send(true);  // the panel closed while the main window stays: the stream goes on
  size_t before = cpu_samples();
  ASSERT_TRUE(eventually([&] { return cpu_samples() > before; }));
  // The last window goes: the stream closes (ticks reach the state only while it is open), and it
  // stays closed through the machine's stop below.
  hub->viewing.send(false);
  // Closing is not immediate: the loop has to wake and cancel its read before the flag falls.
  ASSERT_TRUE(eventually([&] { return !hub->following_stats; }));

  // The machine stops: the list goes, the selection stays.
  runtime::block_on(vm_action_task(hub, "vm.stop"));
  // The cleared list is null again, not empty, and the list area comes back to explain why.
  ASSERT_TRUE(eventually([&] { return nlohmann::json::parse(hub->snapshot())["containers"].is_null(); })) << log();
  EXPECT_EQ(hub->selection(), id);
  EXPECT_FALSE(nlohmann::json::parse(hub->snapshot())["listArea"].is_null());
  EXPECT_FALSE(hub->following_stats);
}

}  // namespace
}  // namespace pemrow
