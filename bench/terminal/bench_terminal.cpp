// Keystroke to echo in a terminal: a key queued on a session (the program's path: the session's
// input queue, the upgraded exec connection through the stand-in supervisor's docker pipe) until
// the shell's echo of it arrives on the session's output; beside the same exec driven straight at
// the engine's own socket with a blocking socket, in the same run. 300 keys each, p50 and p99.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/upgrade.h"
#include "app-windows/terminal/terminals.h"
#include "core/runtime/runtime.h"
#include "platform/pipe.h"
#include "tests/standin_fixture/standin.h"

namespace {

using namespace pemrow;
using Clock = std::chrono::steady_clock;
constexpr int keys = 300;

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%s: p50 %.0f us, p99 %.0f us, max %.0f us (%zu keys)\n", what, us[us.size() / 2],
              us[us.size() * 99 / 100], us.back(), us.size());
}

struct Echo {
  std::mutex lock;
  std::condition_variable arrived;
  std::size_t count = 0;  // bytes 'k' seen
  bool prompt = false;    // the shell that runs now has drawn its prompt
};

std::vector<double> through_program(testing::Standin& standin, const std::string& id) {
  auto terminals = std::make_shared<terminal::Terminals>(
      terminal::HubLinks{.pipe = standin.docker_pipe(), .name = {}, .known_and_selected = [](const std::string&) { return true; }});
  Echo echo;
  bool connected = false;
  terminal::TerminalSinks sinks{
      .output = [&](std::string_view bytes) {
        std::lock_guard guard(echo.lock);
        echo.count += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'k'));
        // A terminal reset means the first shell could not run and the next one starts.
        if (bytes.find("\x1b" "c") != std::string_view::npos) echo.prompt = false;
        if (bytes.find("# ") != std::string_view::npos) echo.prompt = true;
        echo.arrived.notify_all();
      },
      .status = [&](const std::string& text) {
        std::lock_guard guard(echo.lock);
        connected = text.find(R"("connected":true)") != std::string::npos;
        echo.arrived.notify_all();
      }};
  terminals->open(id, 24, 200, sinks);
  {
    std::unique_lock guard(echo.lock);
    // Keys typed before the shell that stays is up would go to the one that could not run.
    echo.arrived.wait(guard, [&] { return connected && echo.prompt; });
  }
  std::vector<double> us;
  for (int i = 0; i < keys; ++i) {
    std::size_t want;
    {
      std::lock_guard guard(echo.lock);
      want = echo.count + 1;
    }
    const auto start = Clock::now();
    terminals->input(id, "k");
    std::unique_lock guard(echo.lock);
    echo.arrived.wait(guard, [&] { return echo.count >= want; });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (i % 50 == 49) {
      guard.unlock();
      terminals->input(id, "\x15");  // Ctrl+U: an empty line again
    }
  }
  terminals->close_all();
  return us;
}

// An exec of sh started straight at the engine's socket; its connection as a plain descriptor.
Task<int> engine_exec(std::string pipe, std::string id) {
  nlohmann::json create{{"AttachStderr", true}, {"AttachStdin", true}, {"AttachStdout", true}, {"Cmd", {"/bin/sh"}},
                        {"Env", {"TERM=xterm-256color"}}, {"Tty", true}};
  auto created = co_await pipes::post_json<nlohmann::json>(pipe, "/containers/" + id + "/exec", create);
  if (!created) co_return -1;
  std::string exec = (*created)["Id"];
  nlohmann::json start{{"Detach", false}, {"Tty", true}};
  auto upgraded = co_await pipes::upgrade(pipe, "/exec/" + exec + "/start", start);
  if (!upgraded) {
    std::fprintf(stderr, "upgrade: %s\n", long_text(upgraded.error()).c_str());
    co_return -1;
  }
  co_return ::dup(upgraded->stream.native_handle());
}

std::vector<double> straight_at_engine(testing::Standin& standin, const std::string& id) {
  const int fd = runtime::block_on(engine_exec(standin.engine_pipe(), id));
  if (fd < 0) return {0};
  int flags = 0;
  ::ioctl(fd, FIONBIO, &flags);
  char buffer[65536];
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  (void)::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  std::vector<double> us;
  for (int i = 0; i < keys; ++i) {
    const auto start = Clock::now();
    if (::write(fd, "k", 1) != 1) break;
    for (bool seen = false; !seen;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return us;
      seen = std::find(buffer, buffer + n, 'k') != buffer + n;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (i % 50 == 49) {
      (void)::write(fd, "\x15", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    }
  }
  ::close(fd);
  return us;
}

}  // namespace

int main() {
  testing::TestEnv env;
  auto standin = testing::Standin::start(env);
  if (!standin) {
    std::fprintf(stderr, "bench_terminal: %s\n", long_text(standin.error()).c_str());
    return 1;
  }
  auto id = (*standin)->run("typing", {"sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
  if (!id) return 1;
  for (int run = 1; run <= 3; ++run) {
    std::printf("run %d\n", run);
    report("  keystroke to echo, program over the stand-in", through_program(**standin, *id));
    report("  peer: the same exec straight at the engine's socket", straight_at_engine(**standin, *id));
  }
  return 0;
}
