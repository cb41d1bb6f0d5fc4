#include "link/pipes/connect_pipe.h"

#include <gtest/gtest.h>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/runtime/runtime.h"
#include "platform/pipe.h"
#include "tests/test_env/test_env.h"
#include "tests/test_env/without_waiting.h"

namespace pemrow::pipes {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

OpenOutcome open(const std::string& path, steady_clock::duration timeout) {
  return runtime::block_on(connect_pipe(path, timeout));
}

TEST(ConnectPipe, AnAbsentPipeIsNotFoundAtOnce) {
  testing::TestEnv env;
  // Allowed an hour, it still neither retries nor waits for the pipe to appear.
  auto outcome = testing::without_waiting(connect_pipe("\\\\.\\pipe\\pemrow-none", std::chrono::hours(1)));
  ASSERT_TRUE(outcome) << "the open waited";
  EXPECT_EQ(outcome->kind, OpenKind::not_found);
}

TEST(ConnectPipe, ALivePipeOfOurOwnUserConnects) {
  testing::TestEnv env;
  auto server = platform::create_pipe_server("\\\\.\\pipe\\p");
  ASSERT_TRUE(server);
  OpenOutcome outcome = open("\\\\.\\pipe\\p", std::chrono::seconds(2));
  ASSERT_EQ(outcome.kind, OpenKind::connected);
  EXPECT_TRUE(outcome.pipe->is_open());
}

// A server whose backlog holds one waiting connection, already taken by `blocker`.
struct BusyPipe {
  std::string path = "\\\\.\\pipe\\busy";
  platform::OwnedHandle server;
  std::vector<platform::PipeOpenAttempt> blockers;

  BusyPipe() {
    server = std::move(*platform::create_pipe_server(path, 0));
    while (true) {
      blockers.push_back(platform::try_open_pipe(path));
      if (blockers.back().kind == platform::PipeOpenKind::busy) break;
    }
  }
  void accept_all() {
    while (true) {
      int fd = ::accept(server.get(), nullptr, nullptr);
      if (fd < 0) break;
      ::close(fd);
    }
  }
};

TEST(ConnectPipe, ABusyPipeIsRetriedUntilItAccepts) {
  testing::TestEnv env;
  BusyPipe busy;
  // Read before the server's pause begins, so the open can only end after it.
  auto started = steady_clock::now();
  std::thread server([&] {
    std::this_thread::sleep_for(milliseconds(100));
    busy.accept_all();
  });
  // A deadline far beyond any delay in scheduling the server's thread: only its accept ends the wait.
  OpenOutcome outcome = open(busy.path, std::chrono::hours(1));
  server.join();
  EXPECT_EQ(outcome.kind, OpenKind::connected);
  EXPECT_GE(steady_clock::now() - started, milliseconds(100));
}

TEST(ConnectPipe, ABusyPipeFailsWithTheBusyErrorAtTheDeadline) {
  testing::TestEnv env;
  BusyPipe busy;
  OpenOutcome once = open(busy.path, steady_clock::duration::zero());
  ASSERT_EQ(once.kind, OpenKind::failed);
  EXPECT_EQ(once.error.code, EAGAIN);

  auto started = steady_clock::now();
  OpenOutcome later = open(busy.path, milliseconds(200));
  EXPECT_GE(steady_clock::now() - started, milliseconds(200));
  ASSERT_EQ(later.kind, OpenKind::failed);
  EXPECT_EQ(later.error.code, EAGAIN);
}

// A server run by `nobody`: the child binds as root, drops to nobody and then listens, so the
// socket's credentials are nobody's. It reports how many bytes its clients sent.
struct ForeignServer {
  pid_t pid = -1;
  int report = -1;  // read end: the byte count, once the parent closes `stop`
  int stop = -1;

  explicit ForeignServer(const std::filesystem::path& socket_path) {
    passwd* nobody = ::getpwnam("nobody");
    int report_pipe[2], stop_pipe[2], ready_pipe[2];
    if (!nobody || ::pipe(report_pipe) || ::pipe(stop_pipe) || ::pipe(ready_pipe)) return;
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    pid = ::fork();
    if (pid == 0) {
      // Only system calls from here on: the parent may have threads.
      ::close(report_pipe[0]);
      ::close(stop_pipe[1]);
      ::close(ready_pipe[0]);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
      if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
      if (::listen(fd, 8) != 0) ::_exit(4);
      ::write(ready_pipe[1], "r", 1);
      long received = 0;
      // Accept until told to stop; count what clients wrote.
      pollfd waits[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      while (::poll(waits, 2, -1) > 0 && !(waits[1].revents)) {
        int client = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        ssize_t n;
        while ((n = ::read(client, buffer, sizeof buffer)) > 0) received += n;
        ::close(client);
      }
      ::write(report_pipe[1], &received, sizeof received);
      ::_exit(0);
    }
    ::close(report_pipe[1]);
    ::close(stop_pipe[0]);
    ::close(ready_pipe[1]);
    report = report_pipe[0];
    stop = stop_pipe[1];
    char ready;
    if (::read(ready_pipe[0], &ready, 1) != 1) pid = -1;
    ::close(ready_pipe[0]);
  }

  long finish() {
    ::close(stop);
    long received = -1;
    ::read(report, &received, sizeof received);
    ::close(report);
    ::waitpid(pid, nullptr, 0);
    return received;
  }
};

TEST(ConnectPipe, APipeServedByAnotherUserIsRefusedBeforeAByteIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  testing::TestEnv env;
  const std::string path = "\\\\.\\pipe\\pemrow-foreign";
  ForeignServer server(*platform::pipe_socket_path(path, true));
  ASSERT_GT(server.pid, 0);
  OpenOutcome outcome = open(path, std::chrono::seconds(2));
  ASSERT_EQ(outcome.kind, OpenKind::failed);
  EXPECT_EQ(outcome.error.kind, ErrorKind::permission_denied);
  EXPECT_EQ(outcome.error.text, "the pipe's server runs as another user; refusing to talk to it");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ConnectPipe, TwoOpensAtOnceEachGetTheirOwnConnection) {
  testing::TestEnv env;
  auto server = platform::create_pipe_server("\\\\.\\pipe\\two");
  ASSERT_TRUE(server);
  auto both = []() -> Task<std::pair<OpenKind, OpenKind>> {
    auto a = co_await connect_pipe("\\\\.\\pipe\\two", std::chrono::seconds(2));
    auto b = co_await connect_pipe("\\\\.\\pipe\\two", std::chrono::seconds(2));
    co_return std::pair(a.kind, b.kind);
  };
  auto [a, b] = runtime::block_on(both());
  EXPECT_EQ(a, OpenKind::connected);
  EXPECT_EQ(b, OpenKind::connected);
}

}  // namespace
}  // namespace pemrow::pipes
