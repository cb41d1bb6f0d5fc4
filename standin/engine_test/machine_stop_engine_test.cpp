// The stand-in's machine over its own engine ends its containers as a virtual machine's shutdown
// would, and a start brings back those whose restart policy asks for it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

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
using pemrow::testing::eventually_ready;

namespace pemrow {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using runtime::block_on;

Task<std::string> raw_exchange(std::string pipe, std::string bytes) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  boost::system::error_code ec;
  co_await asio::async_write(*opened.pipe, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  std::string reply;
  co_await asio::async_read(*opened.pipe, asio::dynamic_buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  co_return reply;
}

// Follows the control stream until the machine is stopped; at that moment (and not later) `check`
// looks at the world, and its finding is the result.
// `watching` turns true with the watch's first state: the stop asked after that is seen whole.
Task<std::string> when_stopped(std::string pipe, std::shared_ptr<std::atomic<bool>> watching,
                               std::function<std::string()> check) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  boost::system::error_code ec;
  std::string request = R"({"v":1,"id":1,"cmd":"watch"})" "\n";
  co_await asio::async_write(*opened.pipe, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  asio::streambuf buffer;
  bool seen_stopping = false;
  while (!ec) {
    co_await asio::async_read_until(*opened.pipe, buffer, '\n', asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    std::istream in(&buffer);
    std::string line;
    std::getline(in, line);
    std::string phase = Json::parse(line)["state"]["state"];
    *watching = true;
    seen_stopping = seen_stopping || phase == "stopping";
    if (seen_stopping && phase == "stopped") co_return check();
  }
  co_return "<the stream ended before the machine stopped>";
}

bool process_exists(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool port_answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

class MachineStop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bin = platform::running_program_path()->parent_path();
    std::filesystem::create_directories(root / "logs");
    auto child = platform::spawn_child({.program = bin / "pemrow-supervisor", .args = {"--root", root.string()},
                                        .log_to = root / "logs" / "host.log"});
    ASSERT_TRUE(child) << child.error().text;
    supervisor = std::move(*child);
    // Listening once its control pipe is: it opens its command pipe before. A status would answer
    // before that too, for a root that no supervisor serves, and the next `pemrow start` would then
    // start a supervisor of its own, which outlives the test.
    ASSERT_TRUE(eventually([&] {
      auto socket = platform::pipe_socket_path(pipes::pipe_path(root, pipes::control_pipe), false);
      return socket && std::filesystem::exists(*socket);
    })) << log();
    ASSERT_TRUE(block_on(pipes::run_cli(root, {"init"})));
  }
  void TearDown() override {
    (void)block_on(pipes::run_cli(root, {"stop", "--json"}));
    ::kill(supervisor.id(), SIGTERM);
    (void)supervisor.wait();
  }
  std::string log() const {
    std::ifstream in(root / "logs" / "host.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A busybox image made offline and imported through the docker pipe.
  std::string import_image() {
    auto dir = env.dir() / "image";
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file("/bin/busybox", dir / "bin" / "busybox");
    for (const char* applet : {"sh", "sleep", "httpd"}) std::filesystem::create_symlink("busybox", dir / "bin" / applet);
    auto tar = platform::spawn_child({.program = "tar", .args = {"-C", dir.string(), "-cf", (env.dir() / "image.tar").string(), "."}});
    EXPECT_TRUE(tar && tar->wait());
    std::ifstream file(env.dir() / "image.tar", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::string reply = block_on(raw_exchange(docker, "POST /images/create?fromSrc=-&repo=localhost/stop-test&tag=1 HTTP/1.1\r\n"
                                                      "Host: localhost\r\nContent-Type: application/x-tar\r\nContent-Length: " +
                                                          std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes));
    auto at = reply.find("sha256:");
    return at == std::string::npos ? std::string() : reply.substr(at, 71);
  }
  Json inspect(const std::string& id) {
    auto reply = block_on(pipes::get_json<Json>(docker, "/containers/" + id + "/json"));
    return reply ? *reply : Json();
  }

  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
  std::string docker = pipes::pipe_path(root, pipes::docker_pipe);
  platform::ChildProcess supervisor;
};

TEST_F(MachineStop, StopEndsEveryContainerAndStartBringsBackTheAlwaysOnes) {
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  std::string image = import_image();
  ASSERT_FALSE(image.empty());
  int port = free_port();
  // The shells ignore the stop signal (they are the first process of their container): each is
  // killed once its own stop timeout has passed.
  // Its health check runs often and a while, so that one is likely under way when the machine stops.
  auto created_always = block_on(pipes::post_json<Json>(docker, "/containers/create?name=always",
      Json{{"Image", image}, {"Cmd", {"sh", "-c", "while :; do sleep 1; done"}}, {"StopTimeout", 1},
           {"Healthcheck", {{"Test", {"CMD", "sleep", "1"}}, {"Interval", 100000000}}},
           {"HostConfig", {{"RestartPolicy", {{"Name", "always"}}}}}}));
  ASSERT_TRUE(created_always) << long_text(created_always.error());
  auto created_web = block_on(pipes::post_json<Json>(docker, "/containers/create?name=web",
      Json{{"Image", image}, {"Cmd", {"httpd", "-f", "-p", "80"}}, {"StopTimeout", 1},
           {"ExposedPorts", {{"80/tcp", Json::object()}}},
           {"HostConfig", {{"PortBindings", {{"80/tcp", {{{"HostIp", "127.0.0.1"}, {"HostPort", std::to_string(port)}}}}}}}}}));
  ASSERT_TRUE(created_web) << long_text(created_web.error());
  std::string always = (*created_always)["Id"], web = (*created_web)["Id"];
  for (const auto& id : {always, web}) ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  ASSERT_TRUE(eventually([&] { return port_answers(port); })) << log();
  ASSERT_TRUE(eventually([&] { return inspect(always)["State"]["Health"]["Status"] == "healthy"; })) << inspect(always)["State"];

  // Every process of both: the container's own and its monitor's.
  std::vector<int> pids;
  for (const auto& id : {always, web}) {
    auto state = block_on(pipes::get_json<Json>(docker, "/v4.0.0/libpod/containers/" + id + "/json"));
    ASSERT_TRUE(state) << long_text(state.error());
    pids.push_back((*state)["State"]["Pid"]);
    pids.push_back((*state)["State"]["ConmonPid"]);
  }
  for (int pid : pids) ASSERT_TRUE(process_exists(pid)) << pid;

  auto subscribed = std::make_shared<std::atomic<bool>>(false);
  auto watching = asio::co_spawn(runtime::executor(), when_stopped(pipes::pipe_path(root, pipes::control_pipe), subscribed, [&] {
    std::string left;
    for (int pid : pids) {
      if (process_exists(pid)) left += std::to_string(pid) + " runs; ";
    }
    if (port_answers(port)) left += "the port answers";
    // Nothing of the engine, nor of a check it ran, is left.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream in(entry.path() / "cmdline");
      std::string args((std::istreambuf_iterator<char>(in)), {});
      std::string program = args.substr(0, args.find('\0'));
      program = program.substr(program.rfind('/') + 1);
      bool engine_part = program == "podman" || program == "conmon" || program == "runc";
      if (engine_part && args.find(root.string()) != std::string::npos) left += program + " runs; ";
    }
    return left;
  }), asio::use_future);
  ASSERT_TRUE(eventually([&] { return subscribed->load(); })) << log();
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"stop", "--json"}))) << log();
  ASSERT_TRUE(eventually_ready(watching)) << log();
  EXPECT_EQ(watching.get(), "") << "when the machine said stopped";

  // A boot brings back the container that always restarts, not the other.
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  EXPECT_TRUE(eventually([&] { return inspect(always)["State"]["Status"] == "running"; })) << inspect(always)["State"];
  EXPECT_EQ(inspect(web)["State"]["Status"], "exited");
  // Started by the boot, not through the pipe: its checks run again.
  EXPECT_TRUE(eventually([&] { return inspect(always)["State"]["Health"]["Status"] == "healthy"; })) << inspect(always)["State"];
  EXPECT_FALSE(port_answers(port));
}

TEST_F(MachineStop, AnEngineThatDiesTakesItsContainersWithIt) {
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  std::string image = import_image();
  ASSERT_FALSE(image.empty());
  auto created = block_on(pipes::post_json<Json>(docker, "/containers/create?name=orphan",
      Json{{"Image", image}, {"Cmd", {"sleep", "300"}}, {"StopTimeout", 1}}));
  ASSERT_TRUE(created) << long_text(created.error());
  std::string id = (*created)["Id"];
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  int pid = inspect(id)["State"]["Pid"];
  ASSERT_TRUE(process_exists(pid));

  // The engine is the supervisor's child whose command line names this root's engine socket.
  int engine = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text.find("system") != std::string::npos && text.find(env.dir().string()) != std::string::npos &&
        text.starts_with("podman")) {
      engine = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_GT(engine, 0);
  ::kill(engine, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << log();
  EXPECT_TRUE(eventually([&] {
    auto status = block_on(pipes::run_cli(root, {"status", "--json"}));
    return status && status->find("engine_exited") != std::string::npos;
  })) << log();
}

// A network's bridge lives in the host's kernel: the machine's stop takes it along, as a virtual
// machine's would go with it, and the next start makes it again for the network's containers.
TEST_F(MachineStop, ANetworksBridgeGoesWithTheMachineAndComesBackWithIt) {
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  std::string image = import_image();
  ASSERT_FALSE(image.empty());
  // A bridge name of its own: engines of other tests on this host number their bridges alike, and
  // one that removes its network of the same name would take this bridge with it.
  const std::string named = "pmstop" + std::to_string(::getpid() % 1000000);
  ASSERT_TRUE(block_on(pipes::post_json<Json>(docker, "/networks/create",
      Json{{"Name", "lan"}, {"Options", {{"com.docker.network.bridge.name", named}}}})));
  auto created = block_on(pipes::post_json<Json>(docker, "/containers/create?name=member",
      Json{{"Image", image}, {"Cmd", {"sleep", "300"}}, {"StopTimeout", 1}, {"Labels", {{"pemrow.sync", "false"}}},
           {"HostConfig", {{"NetworkMode", "lan"}}}}));
  ASSERT_TRUE(created) << long_text(created.error());
  std::string id = (*created)["Id"];
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start"))) << log();
  auto network = block_on(pipes::get_json<Json>(docker, "/v4.0.0/libpod/networks/lan/json"));
  ASSERT_TRUE(network) << long_text(network.error());
  std::string bridge = (*network).value("network_interface", "");
  ASSERT_EQ(bridge, named) << *network;
  auto bridge_exists = [&] { return std::filesystem::exists("/sys/class/net/" + bridge); };
  ASSERT_TRUE(bridge_exists());

  ASSERT_TRUE(block_on(pipes::run_cli(root, {"stop", "--json"}))) << log();
  EXPECT_FALSE(bridge_exists()) << bridge << " is left on the host";

  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start"))) << log();
  EXPECT_EQ(inspect(id)["State"]["Status"], "running");
  EXPECT_TRUE(bridge_exists());
}

// A container made without a stop timeout waits for its stop signal as under Docker (Docker
// gives it 10 seconds) at a stop and a restart, and a forced removal still kills it at once, as
// Docker's does.
TEST_F(MachineStop, AContainerGetsItsStopSignalAndAForcedRemovalKillsItAtOnce) {
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"}))) << log();
  std::string image = import_image();
  ASSERT_FALSE(image.empty());
  auto out = env.dir() / "out";
  std::filesystem::create_directories(out);
  auto make = [&](const std::string& name) {
    std::string script = "trap 'echo " + name + " > /out/" + name + "-signalled; exit 0' TERM; echo up > /out/" + name +
                         "-up; while :; do sleep 0.1; done";
    auto created = block_on(pipes::post_json<Json>(docker, "/containers/create?name=" + name,
        Json{{"Image", image}, {"Cmd", {"sh", "-c", script}}, {"Labels", {{"pemrow.sync", "false"}}},
             {"HostConfig", {{"Binds", {out.string() + ":/out"}}}}}));
    EXPECT_TRUE(created) << long_text(created.error());
    std::string id = created ? (*created)["Id"].get<std::string>() : "";
    EXPECT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(out / (name + "-up")); })) << inspect(id)["State"];
    return id;
  };
  std::string stopped = make("stopped"), restarted = make("restarted"), removed = make("removed");

  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + stopped + "/stop")));
  EXPECT_EQ(inspect(stopped)["State"]["ExitCode"], 0) << inspect(stopped)["State"];
  EXPECT_TRUE(std::filesystem::exists(out / "stopped-signalled"));

  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + restarted + "/restart")));
  EXPECT_TRUE(std::filesystem::exists(out / "restarted-signalled"));
  EXPECT_EQ(inspect(restarted)["State"]["Status"], "running") << inspect(restarted)["State"];

  ASSERT_TRUE(block_on(pipes::send(docker, "DELETE", "/containers/" + removed + "?force=1")));
  EXPECT_FALSE(std::filesystem::exists(out / "removed-signalled"));
  auto gone = block_on(pipes::get_json<Json>(docker, "/containers/" + removed + "/json"));
  EXPECT_FALSE(gone);
}

}  // namespace
}  // namespace pemrow
