// The stand-in supervisor in front of a real engine, seen through the program's own supervisor
// link: the control stream, the docker pipe, the statistics stream and the `pemrow` program.
#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/run_cli.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;
using pemrow::testing::eventually_ready;

namespace pemrow {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using runtime::block_on;

std::filesystem::path bin_dir() { return platform::running_program_path()->parent_path(); }

// One raw exchange on a pipe: `bytes` written, everything read until the server closes.
Task<std::string> raw_exchange(std::string pipe, std::string bytes, bool close_after_write = false) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  auto& stream = *opened.pipe;
  boost::system::error_code ec;
  co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  if (close_after_write) co_return "";
  std::string reply;
  co_await asio::async_read(stream, asio::dynamic_buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
  co_return reply;
}

// The control stream's lines until `done` says so (or the stream ends); `read` counts them as they
// come, for a test that must know the watch is under way before it acts.
Task<std::vector<Json>> watch(std::string pipe, std::function<bool(const Json&)> done,
                              std::shared_ptr<std::atomic<size_t>> read = nullptr) {
  std::vector<Json> lines;
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return lines;
  auto& stream = *opened.pipe;
  boost::system::error_code ec;
  std::string request = R"({"v":1,"id":1,"cmd":"watch"})" "\n";
  co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  asio::streambuf buffer;
  while (!ec) {
    co_await asio::async_read_until(stream, buffer, '\n', asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    std::istream in(&buffer);
    std::string line;
    std::getline(in, line);
    lines.push_back(Json::parse(line));
    if (read) *read += 1;
    if (done(lines.back())) break;
  }
  co_return lines;
}

// An exec started on an upgraded connection: the reply head, then what the shell echoes.
Task<std::string> upgraded_exec(std::string pipe, std::string exec_id) {
  auto opened = co_await pipes::open_pipe(pipe);
  if (opened.kind != pipes::OpenKind::connected) co_return "<not connected>";
  auto& stream = *opened.pipe;
  std::string body = R"({"Detach":false,"Tty":true})";
  std::string request = "POST /exec/" + exec_id + "/start HTTP/1.1\r\nHost: localhost\r\n"
                        "Content-Type: application/json\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  boost::system::error_code ec;
  co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  std::string transcript;
  co_await asio::async_read_until(stream, asio::dynamic_buffer(transcript), "\r\n\r\n",
                                  asio::redirect_error(asio::use_awaitable, ec));
  if (ec || transcript.find(" 101 ") == std::string::npos) co_return transcript;
  std::string input = "echo up$((20+22))graded; exit\n";
  co_await asio::async_write(stream, asio::buffer(input), asio::redirect_error(asio::use_awaitable, ec));
  co_await asio::async_read(stream, asio::dynamic_buffer(transcript), asio::redirect_error(asio::use_awaitable, ec));
  co_return transcript;
}

std::vector<std::string> phases(const std::vector<Json>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string phase = line["state"]["state"];
    if (out.empty() || out.back() != phase) out.push_back(phase);
  }
  return out;
}

// What a process holds open, by kind. The supervisor keeps one connection to the engine of its
// own, the health checks' event stream, which it opens some requests after it starts serving: a
// count of all descriptors taken as a baseline may or may not hold it yet.
struct OpenFiles {
  int clients = 0;  // connections accepted on the supervisor's pipes
  int engine = 0;   // connections it made (to the engine)
  int other = 0;    // files, pipes, listeners, the event loop's own
};

std::ostream& operator<<(std::ostream& out, const OpenFiles& open) {
  return out << open.clients << " client connections, " << open.engine << " engine connections, " << open.other
             << " other";
}

// Reads /proc/net/unix: a socket accepted on a named listener carries the listener's path, one
// that connected out carries none.
OpenFiles open_files(pid_t pid) {
  std::map<std::string, bool> connected_has_path;  // by inode, for connected sockets
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (state == "03") connected_has_path[inode] = !path.empty();
  }
  OpenFiles open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    auto found = target.starts_with("socket:[") ? connected_has_path.find(target.substr(8, target.size() - 9))
                                                : connected_has_path.end();
    if (found == connected_has_path.end()) {
      ++open.other;
    } else {
      ++(found->second ? open.clients : open.engine);
    }
  }
  return open;
}

// Runs `body` in a child process that has become the unprivileged user nobody; its exit status.
template <class F>
int as_other_user(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

class Supervisor {
 public:
  Supervisor(const std::filesystem::path& root, std::vector<std::string> extra = {}) : root_(root) {
    std::vector<std::string> args = {"--root", root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::filesystem::create_directories(root / "logs");
    auto child = platform::spawn_child({.program = bin_dir() / "pemrow-supervisor", .args = args,
                                        .log_to = root / "logs" / "host.log"});
    EXPECT_TRUE(child) << child.error().text;
    if (child) process_ = std::move(*child);
    EXPECT_TRUE(eventually([&] {
      auto socket = platform::pipe_socket_path(pipe("control"), false);
      return socket && std::filesystem::exists(*socket);
    }));
  }
  ~Supervisor() {
    ::kill(process_.id(), SIGTERM);
    // Only reaped: how it ended after SIGTERM says nothing about the test.
    (void)process_.wait();
  }
  std::string pipe(std::string_view name) const { return pipes::pipe_path(root_, name); }
  pid_t id() const { return process_.id(); }
  std::string log() const {
    std::ifstream in(root_ / "logs" / "host.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
  platform::ChildProcess process_;
};

class StandinEngine : public ::testing::Test {
 protected:
  testing::TestEnv env;
  std::filesystem::path root = env.dir() / "root";
};

TEST_F(StandinEngine, StartsServesAndStopsItsEngine) {
  Supervisor supervisor(root);
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"init"}))) << supervisor.log();

  // The control stream from stopped to running with the API ready, while `pemrow start` runs.
  auto read = std::make_shared<std::atomic<size_t>>(0);
  auto watching = asio::co_spawn(runtime::executor(),
                                 watch(supervisor.pipe("control"),
                                       [](const Json& line) { return line["state"]["api_ready"] == true; }, read),
                                 asio::use_future);
  // The first line is the stopped state; only then is the start seen from its beginning.
  ASSERT_TRUE(eventually([&] { return *read >= 1; })) << supervisor.log();
  auto started = block_on(pipes::run_cli(root, {"start", "--json"}));
  ASSERT_TRUE(started) << long_text(started.error()) << supervisor.log();
  ASSERT_TRUE(eventually_ready(watching)) << supervisor.log();
  auto lines = watching.get();
  EXPECT_EQ(phases(lines), (std::vector<std::string>{"stopped", "starting", "running"}));
  auto running = json::read_value<VmState>(lines.back()["state"]);
  ASSERT_TRUE(running) << short_text(running.error());
  EXPECT_TRUE(running->instance);
  ASSERT_TRUE(running->applied);
  EXPECT_GT(running->applied->cpus, 0u);

  // An image made offline, imported through the docker pipe; a container of it listed.
  std::string docker = supervisor.pipe("docker");
  auto tar_dir = env.dir() / "image";
  std::filesystem::create_directories(tar_dir / "bin");
  std::filesystem::copy_file("/bin/busybox", tar_dir / "bin" / "busybox");
  for (const char* applet : {"sh", "sleep", "echo"}) std::filesystem::create_symlink("busybox", tar_dir / "bin" / applet);
  auto tar = platform::spawn_child({.program = "tar", .args = {"-C", tar_dir.string(), "-cf", (env.dir() / "image.tar").string(), "."}});
  ASSERT_TRUE(tar && tar->wait());
  std::ifstream tar_file(env.dir() / "image.tar", std::ios::binary);
  std::string tar_bytes((std::istreambuf_iterator<char>(tar_file)), {});
  auto imported = block_on(raw_exchange(docker, "POST /images/create?fromSrc=-&repo=localhost/standin-test&tag=1 HTTP/1.1\r\n"
                                            "Host: localhost\r\nContent-Type: application/x-tar\r\nContent-Length: " +
                                            std::to_string(tar_bytes.size()) + "\r\nConnection: close\r\n\r\n" + tar_bytes));
  ASSERT_NE(imported.find(" 200 "), std::string::npos) << imported;
  auto image_at = imported.find("sha256:");
  ASSERT_NE(image_at, std::string::npos) << imported;
  std::string image = imported.substr(image_at, 71);
  auto created = block_on(pipes::post_json<Json>(
      docker, "/containers/create?name=standin-one",
      Json{{"Image", image}, {"Cmd", {"sh", "-c", "echo hello; sleep 300"}}}));
  ASSERT_TRUE(created) << long_text(created.error());
  std::string id = (*created)["Id"];
  ASSERT_TRUE(block_on(pipes::send(docker, "POST", "/containers/" + id + "/start")));
  auto listed = block_on(pipes::get_json<Json>(docker, "/containers/json"));
  ASSERT_TRUE(listed) << long_text(listed.error());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["Id"], id);
  EXPECT_TRUE((*listed)[0]["NetworkSettings"]["Networks"].contains("bridge")) << (*listed)[0];

  // A terminal: the exec's upgraded (101) connection is relayed both ways.
  auto exec = block_on(pipes::post_json<Json>(
      docker, "/containers/" + id + "/exec",
      Json{{"AttachStdin", true}, {"AttachStdout", true}, {"AttachStderr", true}, {"Tty", true}, {"Cmd", {"sh"}}}));
  ASSERT_TRUE(exec) << long_text(exec.error());
  std::string transcript = block_on(upgraded_exec(docker, (*exec)["Id"]));
  EXPECT_NE(transcript.find(" 101 "), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("up42graded"), std::string::npos) << transcript;

  // Statistics lines read as ticks; the second carries the container's processor figure.
  auto stream = block_on(pipes::get_stream(docker, "/pemrow/stats?interval=1"));
  ASSERT_TRUE(stream) << long_text(stream.error());
  std::vector<StatsTick> ticks;
  for (int i = 0; i < 2; ++i) {
    auto line = block_on(stream->next_line());
    ASSERT_TRUE(line);
    auto tick = json::read_text<StatsTick>(*line);
    ASSERT_TRUE(tick) << short_text(tick.error()) << *line;
    ticks.push_back(*tick);
  }
  EXPECT_GT(ticks[1].system.cpus, 0u);
  EXPECT_GT(ticks[1].system.memory.total, 0u);
  ASSERT_EQ(ticks[1].containers.size(), 1u);
  EXPECT_EQ(ticks[1].containers[0].id, id);
  EXPECT_EQ(ticks[1].containers[0].name, "standin-one");
  EXPECT_TRUE(ticks[1].containers[0].cpu);
  EXPECT_GT(ticks[1].containers[0].pids, 0u);

  // The forms the program relies on: disk usage totals, the multiplexed log stream, the data disk.
  auto df = block_on(pipes::get_json<Json>(docker, "/system/df"));
  ASSERT_TRUE(df) << long_text(df.error());
  EXPECT_EQ((*df)["ImageUsage"]["TotalCount"], 1);
  EXPECT_EQ((*df)["ContainerUsage"]["ActiveCount"], 1);
  auto logs = block_on(pipes::request(docker, "GET", "/containers/" + id + "/logs?stdout=1&stderr=1"));
  ASSERT_TRUE(logs) << long_text(logs.error());
  std::string content_type;
  for (const auto& [name, value] : logs->headers) {
    if (name == "content-type" || name == "Content-Type") content_type = value;
  }
  EXPECT_EQ(content_type, "application/vnd.docker.multiplexed-stream");
  auto info = block_on(pipes::get_json<Json>(docker, "/pemrow/info"));
  ASSERT_TRUE(info) << long_text(info.error());
  EXPECT_GT((*info)["Disk"]["Total"].get<std::int64_t>(), 0);
  auto missing_exec = block_on(pipes::get_json<Json>(docker, "/exec/0123/json"));
  ASSERT_FALSE(missing_exec);
  EXPECT_NE(short_text(missing_exec.error()).find("No such exec"), std::string::npos);

  // Stop: the control stream ends in stopped, the docker pipe is gone, the container with it.
  auto stopping = asio::co_spawn(runtime::executor(),
                                 watch(supervisor.pipe("control"),
                                       [](const Json& line) { return line["state"]["state"] == "stopped"; }),
                                 asio::use_future);
  auto stopped = block_on(pipes::run_cli(root, {"stop", "--json"}));
  ASSERT_TRUE(stopped) << long_text(stopped.error());
  ASSERT_TRUE(eventually_ready(stopping)) << supervisor.log();
  EXPECT_EQ(phases(stopping.get()).back(), "stopped");
  auto gone = block_on(pipes::get_json<Json>(docker, "/containers/json"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(short_text(gone.error()), "Container Services are not running");
  auto status = block_on(pipes::run_cli(root, {"status", "--json"}));
  ASSERT_TRUE(status);
  EXPECT_EQ(json::read_text<VmState>(*status)->state, Phase::stopped);
}

// In front of an engine of its own (the shared fixture), for the cases a client brings about.
class StandinFaults : public StandinEngine {
 protected:
  void SetUp() override {
    auto started = testing::Engine::start_on_socket(env.dir() / "engine.sock");
    ASSERT_TRUE(started) << started.error().text;
    engine = std::move(*started);
    std::filesystem::create_directories(root);
    std::ofstream(root / "config.toml") << "cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = true\n";
  }
  std::unique_ptr<testing::Engine> engine;
  std::filesystem::path faults = env.dir() / "faults.json";
};

TEST_F(StandinFaults, RefusesOtherUsersAndBadRequestsWithoutLeaking) {
  Supervisor supervisor(root, {"--engine", "unix://" + engine->socket().string(), "--faults", faults.string()});
  // Without config.toml the machine fails to start, and says why.
  std::filesystem::rename(root / "config.toml", root / "config.saved");
  auto uninitialised = block_on(pipes::run_cli(root, {"start", "--json"}));
  ASSERT_FALSE(uninitialised);
  EXPECT_NE(short_text(uninitialised.error()).find("config.toml is missing"), std::string::npos);
  std::filesystem::rename(root / "config.saved", root / "config.toml");
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"start", "--json"})));
  std::string docker = supervisor.pipe("docker");
  std::string control = supervisor.pipe("control");
  ASSERT_TRUE(block_on(pipes::get_json<Json>(docker, "/containers/json")));
  OpenFiles baseline = open_files(supervisor.id());

  // Another user: the runtime folder is opened to it, the supervisor still sends it nothing.
  auto folder = platform::pipe_socket_path(control, false)->parent_path();
  ::chmod(env.dir().c_str(), 0711);
  ::chmod(folder.c_str(), 0711);
  for (const auto& name : {control, docker}) {
    // Everything the child needs is made before fork: it runs only system calls.
    auto socket = *platform::pipe_socket_path(name, false);
    ::chmod(socket.c_str(), 0777);
    sockaddr_un address{.sun_family = AF_UNIX};
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const char request[] = "{\"v\":1,\"id\":1,\"cmd\":\"watch\"}\nGET /_ping HTTP/1.1\r\nHost: x\r\n\r\n";
    int received = as_other_user([&] {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
      (void)!::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
      char byte;
      return ::read(fd, &byte, 1) > 0 ? 1 : 0;
    });
    EXPECT_EQ(received, 0) << name;
  }
  ::chmod(folder.c_str(), 0700);
  ::chmod(env.dir().c_str(), 0700);

  // Malformed control lines are refused with a line whose ok is false.
  for (std::string line : std::vector<std::string>{"nonsense\n", "{\"v\":1,\"id\":1,\"cmd\":\"start\"}\n",
                                                   std::string(5000, 'x') + "\n"}) {
    std::string text = block_on(raw_exchange(control, line));
    auto reply = json::parse(text);
    ASSERT_TRUE(reply) << line.substr(0, 40) << " answered " << text;
    EXPECT_EQ((*reply)["ok"], false);
  }
  // Heads: too large, malformed, abandoned half way; a statistics stream dropped mid-way.
  EXPECT_NE(block_on(raw_exchange(docker, "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n")).find(" 431 "), std::string::npos);
  EXPECT_NE(block_on(raw_exchange(docker, "GET nonsense\r\n\r\n")).find(" 400 "), std::string::npos);
  block_on(raw_exchange(docker, "GET /containers/json HTTP/1.1\r\nHost:", true));
  for (int i = 0; i < 5; ++i) {
    auto stats = block_on(pipes::get_stream(docker, "/pemrow/stats?interval=1"));
    ASSERT_TRUE(stats);
    ASSERT_TRUE(block_on(stats->next_line()));
  }
  auto events = block_on(pipes::get_stream(docker, "/events"));
  ASSERT_TRUE(events);
  events.value() = {};
  EXPECT_TRUE(eventually([&] {
    OpenFiles now = open_files(supervisor.id());
    return now.clients == 0 && now.engine <= 1 && now.other <= baseline.other;
  })) << open_files(supervisor.id()) << " open; before: " << baseline;

  // Injected faults: a status answered in place of the engine's, a stream cut short, a refusal.
  std::ofstream(faults) << R"({"rules":[{"path":"/_ping","delay_ms":200},
                                        {"path":"/containers/json","status":503,"message":"injected"},
                                        {"path":"/pemrow/stats","cut_after_bytes":60},
                                        {"pipe":"control","status":1,"message":"no watching"}]})";
  auto delayed = block_on(pipes::request(docker, "GET", "/_ping"));
  ASSERT_TRUE(delayed);
  EXPECT_EQ(delayed->status, 200u);
  auto refused = block_on(pipes::get_json<Json>(docker, "/containers/json"));
  ASSERT_FALSE(refused);
  ASSERT_NE(find_http(refused.error()), nullptr);
  EXPECT_EQ(find_http(refused.error())->status, 503);
  EXPECT_EQ(short_text(refused.error()), "injected");
  auto cut = block_on(pipes::get_stream(docker, "/pemrow/stats"));
  ASSERT_TRUE(cut);
  EXPECT_FALSE(block_on(cut->next_line()));
  auto watch_refused = json::parse(block_on(raw_exchange(control, R"({"v":1,"id":1,"cmd":"watch"})" "\n")));
  EXPECT_EQ((*watch_refused)["ok"], false);
  EXPECT_EQ((*watch_refused)["error"]["message"], "no watching");
  std::filesystem::remove(faults);

  // A stale hash loses to a concurrent change; the loser is told why.
  auto read = json::parse(*block_on(pipes::run_cli(root, {"config", "get", "--json"})));
  std::string hash = (*read)["hash"];
  ASSERT_TRUE(block_on(pipes::run_cli(root, {"config", "set", "--json", "--expect-hash", hash, "sync_binds=false"})));
  auto stale = block_on(pipes::run_cli(root, {"config", "set", "--json", "--expect-hash", hash, "sync_binds=true"}));
  ASSERT_FALSE(stale);
  EXPECT_NE(short_text(stale.error()).find("changed since it was read"), std::string::npos);

  // The engine dies: the machine is failed with a reason and the docker pipe is gone.
  auto failing = asio::co_spawn(runtime::executor(),
                                watch(control, [](const Json& line) { return line["state"]["state"] == "failed"; }),
                                asio::use_future);
  engine.reset();
  ASSERT_TRUE(eventually_ready(failing)) << supervisor.log();
  auto failed = failing.get();
  ASSERT_FALSE(failed.empty()) << supervisor.log();
  EXPECT_EQ(failed.back()["state"]["reason"]["code"], "engine_exited");
  auto after = block_on(pipes::get_json<Json>(docker, "/containers/json"));
  ASSERT_FALSE(after);
  EXPECT_EQ(short_text(after.error()), "Container Services are not running");
}

}  // namespace
}  // namespace pemrow
