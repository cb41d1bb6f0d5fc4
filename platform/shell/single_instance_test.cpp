#include "platform/shell/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/test_env/eventually.h"

namespace pemrow::shell {
namespace {

struct SingleInstance : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("instance-" + std::to_string(getpid()));
  void SetUp() override {
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SingleInstance, ASecondStartForwardsItsArgumentsAndEnds) {
  std::vector<std::string> received;
  std::atomic<bool> got = false;
  auto first = acquire_instance("test.Instance", {"app"}, "/", [&](std::vector<std::string> args, std::string cwd) {
    received = std::move(args);
    EXPECT_EQ(cwd, "/work");
    got = true;
  });
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->guard);
  // The second start blocks until the first has taken the message, so it runs on its own thread
  // while this one serves the main loop.
  auto second = std::async(std::launch::async, [] {
    return acquire_instance("test.Instance", {"app", "--quit"}, "/work", nullptr);
  });
  while (!got) g_main_context_iteration(nullptr, TRUE);
  auto outcome = second.get();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->forwarded);
  EXPECT_EQ(received, (std::vector<std::string>{"app", "--quit"}));
}

TEST_F(SingleInstance, AStaleSocketIsReplaced) {
  auto path = instance_socket_path("test.Stale");
  ASSERT_TRUE(path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path->c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // bound but never listening: what a crashed instance leaves
  auto outcome = acquire_instance("test.Stale", {"app"}, "/", nullptr);
  ASSERT_TRUE(outcome) << long_text(outcome.error());
  EXPECT_TRUE(outcome->guard);
}

TEST_F(SingleInstance, AnotherUsersMessageIsNeverLookedAt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::atomic<bool> called = false;
  auto first = acquire_instance("test.Peer", {"app"}, "/", [&](auto, auto) { called = true; });
  ASSERT_TRUE(first && first->guard);
  auto path = *instance_socket_path("test.Peer");
  // Open the way for the other user, so that only the peer check stands in between.
  chmod(dir.c_str(), 0755);
  chmod(path.c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    const char message[] = "{\"args\":[\"app\",\"--quit\"],\"cwd\":\"/\"}";
    ::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char byte;
    _exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 5);  // closed (or reset) without an answer
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(called);
}

// A local peer that sends a byte now and then and never ends its message: the instance keeps
// taking second starts meanwhile, drops that peer once its overall limit has passed, and never
// hands on what it sent.
TEST_F(SingleInstance, ATricklingPeerNeitherStallsTheLoopNorHoldsItsConnection) {
  std::vector<std::vector<std::string>> received;
  auto first = acquire_instance("test.Trickle", {"app"}, "/", [&](std::vector<std::string> args, std::string) {
    received.push_back(std::move(args));
  });
  ASSERT_TRUE(first && first->guard);
  auto path = *instance_socket_path("test.Trickle");

  std::atomic<bool> connected = false, dropped = false, stop = false;
  std::thread trickler([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    connected = true;
    // The limit only ends a run whose instance never lets go (its loop then stalls on this peer).
    auto hung = std::chrono::steady_clock::now() + std::chrono::seconds(90);  // within the test's time limit
    for (const char* next = "{"; !stop && std::chrono::steady_clock::now() < hung; next = " ") {
      if (::send(fd, next, 1, MSG_NOSIGNAL) != 1) {
        dropped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
  });
  auto spin_until = [](auto done) {
    return testing::eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return done();
    });
  };
  ASSERT_TRUE(spin_until([&] { return connected.load(); }));

  // A second start is served while the trickling peer still holds its connection.
  auto second = std::async(std::launch::async, [] { return acquire_instance("test.Trickle", {"app", "--quit"}, "/", nullptr); });
  EXPECT_TRUE(spin_until([&] { return !received.empty(); }));
  ASSERT_TRUE(testing::eventually_ready(second));
  EXPECT_TRUE(second.get().value_or(GuardOutcome{}).forwarded);

  EXPECT_TRUE(spin_until([&] { return dropped.load(); })) << "the trickling peer was never let go";
  stop = true;
  trickler.join();
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"app", "--quit"}}));
}

}  // namespace
}  // namespace pemrow::shell
