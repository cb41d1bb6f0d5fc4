/*
 * Tests pipe opening against real pipes served by the same process, so client and server belong to
 * one user. Some tests make a single attempt with try_open_pipe, others go through connect_pipe,
 * which adds the retries and the deadline. An instance is occupied as soon as a client opens it,
 * even before the server waits for one, and the tests use this to make a pipe busy without a
 * second process. Two tests are skipped under wine.
 */
#include "platform/pipe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "core/runtime/runtime.h"
#include "link/pipes/connect_pipe.h"
#include "platform/windows/pipe_instance.h"
#include "platform/windows/test_folder.h"

namespace pemrow::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A name no other test (or earlier run) uses.
std::string unique_pipe(std::string_view name) {
  // The process id separates runs that overlap, the tick count separates runs that get the same id
  // again, and the name separates the tests.
  return "\\\\.\\pipe\\pemrow-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()) +
         "-" + std::string(name);
}

// Blocks the calling thread until the connection attempt has ended, so a test that needs the
// server to act meanwhile must do that on another thread.
pipes::OpenOutcome open(const std::string& path, steady_clock::duration timeout) {
  return runtime::block_on(pipes::connect_pipe(path, timeout));
}

TEST(WindowsPipe, AbsentPipesAreNotFoundAtOnceAndOnlyPipePathsAreOpened) {
  const std::string path = unique_pipe("absent");
  EXPECT_EQ(try_open_pipe(path).kind, PipeOpenKind::not_found);
  auto started = steady_clock::now();
  EXPECT_EQ(open(path, std::chrono::seconds(5)).kind, pipes::OpenKind::not_found);
  // Far below the timeout of five seconds: an absent pipe must end the attempt and not be retried
  // until the deadline.
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(2));

  // An ordinary file, the pipe prefix with no name after it, and a device: each is refused by its
  // path, before the system is asked to open it.
  for (std::string_view other : {"C:\\windows\\win.ini", "\\\\.\\pipe\\", "NUL"}) {
    PipeOpenAttempt attempt = try_open_pipe(other);
    EXPECT_EQ(attempt.kind, PipeOpenKind::failed) << other;
    EXPECT_EQ(attempt.error.code, ERROR_INVALID_NAME) << other;
  }
}

TEST(WindowsPipe, ASecondServerOfALivePipeIsRefused) {
  if (testing::running_under_wine()) GTEST_SKIP() << "wine does not enforce the first-instance flag";
  const std::string path = unique_pipe("second");
  auto server = create_pipe_server(path, 4);
  ASSERT_TRUE(server) << server.error().text;
  // The backlog of 4 leaves room for more instances, so the refusal comes from the first-instance
  // flag and not from the limit.
  EXPECT_FALSE(create_pipe_server(path));
}

TEST(WindowsPipe, ALivePipeOfOurUserConnects) {
  const std::string path = unique_pipe("live");
  auto server = create_pipe_server(path, 4);
  ASSERT_TRUE(server) << server.error().text;

  // This client takes the only instance there is, which is why a second one is created before the
  // next open.
  PipeOpenAttempt attempt = try_open_pipe(path);
  ASSERT_EQ(attempt.kind, PipeOpenKind::connected) << attempt.error.text;
  EXPECT_TRUE(ensure_pipe_server_is_current_user(attempt.handle.get()));
  // A handle that is no pipe cannot be identified, and fails rather than passes.
  EXPECT_FALSE(ensure_pipe_server_is_current_user(::GetCurrentProcess()));

  // Through the runtime: a second instance takes the second client, and bytes flow.
  auto second = create_pipe_instance(path, false, 4);
  ASSERT_TRUE(second);
  pipes::OpenOutcome outcome = open(path, std::chrono::seconds(5));
  ASSERT_EQ(outcome.kind, pipes::OpenKind::connected) << outcome.error.text;
  // The client is connected already, so this takes the path where the system reports
  // ERROR_PIPE_CONNECTED.
  ASSERT_TRUE(wait_for_pipe_client(second->get()));
  std::size_t written = outcome.pipe->write_some(boost::asio::buffer("ping", 4));
  EXPECT_EQ(written, 4u);
  char got[4] = {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD read = 0;
  // The instance is overlapped, so the read may be pending; the buffer and the OVERLAPPED stay in
  // use until the result has been fetched.
  if (!::ReadFile(second->get(), got, 4, &read, &overlapped) && ::GetLastError() == ERROR_IO_PENDING)
    ::GetOverlappedResult(second->get(), &overlapped, &read, TRUE);
  ::CloseHandle(overlapped.hEvent);
  EXPECT_EQ(std::string(got, read), "ping");
}

// A pipe with one instance, taken by a client of its own.
struct BusyPipe {
  std::string path = unique_pipe("busy");
  OwnedHandle server;
  PipeOpenAttempt holder;
  BusyPipe() {
    // The limit of one instance matters: with the holder connected, further opens find the pipe
    // busy and not absent.
    server = std::move(*create_pipe_server(path, 1));
    holder = try_open_pipe(path);
  }
  // Lets the instance go and waits for the next client.
  void free_and_accept() {
    // The order matters: the client closes, the server end is disconnected, and only then can the
    // same instance accept another client.
    holder.handle.reset();
    ::DisconnectNamedPipe(server.get());
    (void)wait_for_pipe_client(server.get());
  }
};

TEST(WindowsPipe, ABusyPipeFailsWithError231AtTheDeadline) {
  BusyPipe busy;
  ASSERT_EQ(busy.holder.kind, PipeOpenKind::connected);
  PipeOpenAttempt attempt = try_open_pipe(busy.path);
  ASSERT_EQ(attempt.kind, PipeOpenKind::busy);
  EXPECT_EQ(attempt.error.code, ERROR_PIPE_BUSY);

  // With no time to wait, the busy error itself is expected.
  pipes::OpenOutcome once = open(busy.path, steady_clock::duration::zero());
  ASSERT_EQ(once.kind, pipes::OpenKind::failed);
  EXPECT_EQ(once.error.code, 231);

  auto started = steady_clock::now();
  pipes::OpenOutcome later = open(busy.path, milliseconds(200));
  // Only the lower bound is checked: giving up early would be wrong, while a slow machine may take
  // longer.
  EXPECT_GE(steady_clock::now() - started, milliseconds(200));
  ASSERT_EQ(later.kind, pipes::OpenKind::failed);
  EXPECT_EQ(later.error.code, 231);
}

TEST(WindowsPipe, ABusyPipeIsRetriedUntilAnInstanceIsFree) {
  BusyPipe busy;
  ASSERT_EQ(busy.holder.kind, PipeOpenKind::connected);
  std::thread server([&] {
    std::this_thread::sleep_for(milliseconds(100));
    busy.free_and_accept();
  });
  auto started = steady_clock::now();
  pipes::OpenOutcome outcome = open(busy.path, std::chrono::seconds(30));
  // The thread uses busy by reference, so it is joined before the checks and before busy is
  // destroyed.
  server.join();
  EXPECT_EQ(outcome.kind, pipes::OpenKind::connected) << outcome.error.text;
  EXPECT_GE(steady_clock::now() - started, milliseconds(100));
}

// The server of a pipe may identify its client but never act as it.
TEST(WindowsPipe, TheServerMayOnlyIdentifyTheClient) {
  if (testing::running_under_wine()) GTEST_SKIP() << "wine does not enforce impersonation levels";
  const std::string path = unique_pipe("identify");
  auto server = create_pipe_server(path, 1);
  ASSERT_TRUE(server);
  PipeOpenAttempt client = try_open_pipe(path);
  ASSERT_EQ(client.kind, PipeOpenKind::connected);
  ASSERT_TRUE(wait_for_pipe_client(server->get()));
  ASSERT_TRUE(::ImpersonateNamedPipeClient(server->get()));
  HANDLE token = nullptr;
  // TRUE opens the token with the rights of the process: the thread's own identification-level
  // token would not do for that.
  BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  DWORD size = 0;
  if (opened) ::GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size);
  ::RevertToSelf();
  if (token) ::CloseHandle(token);
  // Checked only after RevertToSelf, so that a failure cannot leave the thread impersonating.
  ASSERT_TRUE(opened);
  EXPECT_EQ(level, SecurityIdentification);
}

}  // namespace
}  // namespace pemrow::platform
