// What the stand-in supervisor costs a request: the same request sent straight to the engine's
// socket and through the supervisor's docker pipe, one request per connection as the program
// sends them. The engine is a private Podman service; the supervisor fronts it with --engine.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "link/pipes/pipe_name.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/program_path.h"
#include "tests/engine_fixture/engine.h"
#include "tests/test_env/test_env.h"

namespace {

// Success and failure both come back as plain text: a failed connect yields "connect: " and the
// reason, which holds no " 200 ", so callers that search for " 200 " treat it like any other bad
// reply.
std::string round_trip(const std::string& socket_path, const std::string& request) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  // The initializer zeroed the whole address and the copy leaves the last byte alone, so the path
  // stays terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The text is built before the close, which could overwrite errno.
    std::string failure = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return failure;
  }
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[65536];
  // Reads until the peer closes the connection, not until a length is reached; a server that kept
  // the connection open would block this loop.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// Members are destroyed in reverse order after the destructor's body has stopped the supervisor,
// so the engine goes away after its client, and env, which holds their folders and sockets, goes
// last.
struct Setup {
  pemrow::testing::TestEnv env;
  std::unique_ptr<pemrow::testing::Engine> engine;
  pemrow::platform::ChildProcess supervisor;
  std::string engine_socket, docker_socket;

  Setup() {
    auto root = env.dir() / "root";
    std::filesystem::create_directories(root / "logs");
    FILE* config = std::fopen((root / "config.toml").c_str(), "w");
    std::fputs("cpus = 1\nmemory_gib = 1\ndisk_gib = 8\nsync_binds = true\n", config);
    std::fclose(config);
    engine = std::move(*pemrow::testing::Engine::start_on_socket(env.dir() / "engine.sock"));
    engine_socket = engine->socket().string();
    // The supervisor's binary is looked for in the folder this benchmark runs from.
    auto bin = pemrow::platform::running_program_path()->parent_path();
    supervisor = std::move(*pemrow::platform::spawn_child(
        {.program = bin / "pemrow-supervisor",
         .args = {"--root", root.string(), "--engine", "unix://" + engine_socket, "--start"},
         .log_to = root / "logs" / "host.log"}));
    // Derived from the same root that the supervisor was given, so both sides name the same
    // socket.
    docker_socket = pemrow::platform::pipe_socket_path(pemrow::pipes::pipe_path(root, "docker"), false)->string();
    // Up to 400 tries with 25 ms between them, so about 10 seconds of waiting besides the pings
    // themselves.
    for (int i = 0; i < 400 && round_trip(docker_socket, ping()).find(" 200 ") == std::string::npos; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (round_trip(docker_socket, ping()).find(" 200 ") == std::string::npos) {
      std::cerr << "the supervisor does not answer on " << docker_socket << "\n";
      std::system(("cat " + (root / "logs" / "host.log").string() + " >&2").c_str());
    }
    // Created but never started, so the list request needs all=1 to include them.
    for (int i = 0; i < 3; ++i) (void)engine->podman({"create", "--name", "bench-" + std::to_string(i), pemrow::testing::Engine::image, "true"});
  }
  ~Setup() {
    ::kill(supervisor.id(), SIGTERM);
    // Only reaped: how it ended after SIGTERM says nothing about the figures.
    (void)supervisor.wait();
  }
  // HTTP/1.1 keeps connections open by default; the close header makes the server end them, which
  // round_trip waits for.
  static std::string ping() { return "GET /_ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"; }
  static std::string list() { return "GET /containers/json?all=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"; }
};

Setup* setup = nullptr;

// Each iteration times connecting, sending and reading the full reply. Bad replies do not stop the
// run; they are totalled in the "failed" counter, and a figure is only meaningful when that is 0.
void run(benchmark::State& state, const std::string& socket, const std::string& request) {
  std::int64_t failed = 0;
  for (auto _ : state) {
    std::string reply = round_trip(socket, request);
    if (reply.find(" 200 ") == std::string::npos) ++failed;
    benchmark::DoNotOptimize(reply);
  }
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_PingEngine(benchmark::State& state) { run(state, setup->engine_socket, Setup::ping()); }
void BM_PingThroughSupervisor(benchmark::State& state) { run(state, setup->docker_socket, Setup::ping()); }
void BM_ContainerListEngine(benchmark::State& state) { run(state, setup->engine_socket, Setup::list()); }
void BM_ContainerListThroughSupervisor(benchmark::State& state) { run(state, setup->docker_socket, Setup::list()); }
BENCHMARK(BM_PingEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingThroughSupervisor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainerListEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainerListThroughSupervisor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup shared;
  // Benchmark functions receive only their state, so they reach the shared set-up through this
  // pointer, which must be set before the run starts.
  setup = &shared;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setup = nullptr;
  return 0;
}
