// The stream task against scripted replies on a real pipe: frames split across chunks, the end of a
// stream with the container stopped, refusals that end the task, and an engine that ends streams
// at once.
#include "app-windows/logs/log_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::logs {
namespace {

using namespace std::chrono_literals;
using testing::FakePipeServer;
using testing::ScriptedReply;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

// Writes the header the demultiplexer reads: stream byte, three zeros, the size from its highest
// byte down.
std::string frame(std::uint8_t stream, std::string_view payload) {
  std::string out{static_cast<char>(stream), 0, 0, 0};
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  return out + std::string(payload);
}

// Each part is sent as a chunk of its own with a pause between, so the task can meet a frame in
// pieces. The closing zero-size chunk makes the stream end regularly instead of with an error.
ScriptedReply logs_reply(std::vector<std::string> parts, std::string type = "application/vnd.docker.multiplexed-stream") {
  ScriptedReply reply{.pause = 10ms};
  reply.chunks.push_back("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (auto& part : parts) reply.chunks.push_back(testing::http_chunk(part));
  reply.chunks.push_back("0\r\n\r\n");
  return reply;
}

class LogStream : public ::testing::Test {
 protected:
  // Sets up the view and session by hand, as opening would, then starts the task once the lock is
  // free. By default the list says "not running", which keeps a waiting task polling the list
  // without further requests that the script has no reply for.
  std::uint64_t start(const std::string& id, std::optional<bool> running_in_list = false) {
    std::uint64_t session;
    {
      std::lock_guard guard(logs->lock);
      logs->view.emplace(id);
      session = ++logs->session;
    }
    runtime::spawn(stream_container_logs(
        StreamLinks{pipe, [running_in_list](const std::string&) { return running_in_list; }}, id, logs, session));
    return session;
  }
  // The task sees the raised session at its next check and ends.
  void stop() {
    std::lock_guard guard(logs->lock);
    logs->session += 1;
  }
  // Returns by value, so no reference into the view outlives the lock.
  template <class F>
  auto locked(F f) {
    std::lock_guard guard(logs->lock);
    return f(*logs->view);
  }
  testing::TestEnv env;
  // No emit function is given; the tests read the shared state instead of events.
  std::shared_ptr<Logs> logs = std::make_shared<Logs>(runtime::executor(), nullptr);
};

TEST_F(LogStream, SplitFramesBecomeLinesAndAStoppedContainerIsWaitedFor) {
  const std::string all = frame(1, "2024-05-01T10:00:00Z out one\n") + frame(2, "2024-05-01T10:00:01Z err two\n");
  // The first frame is 37 bytes long. The cut at 3 falls inside its header, and the one at 33
  // inside its text, between "out " and "one".
  FakePipeServer server(pipe, {logs_reply({all.substr(0, 3), all.substr(3, 30), all.substr(33)}),
                               testing::http_reply(200, R"({"State":{"Running":false}})")});
  start("c/1");
  // The stopped state is set only after the stream was read and the container inspected, so both
  // lines are present once it shows.
  ASSERT_TRUE(eventually([&] { return locked([](LogView& v) { return v.state == StreamState::stopped; }); }));
  locked([](LogView& v) {
    ASSERT_EQ(v.lines.size(), 2u);
    EXPECT_EQ(v.text_of(v.lines[0]), "out one");
    EXPECT_EQ(v.lines[1].stream, 2);
    // Follows the newer of the two stamps, 10:00:01.
    EXPECT_EQ(v.since, 1714557601000000000);
  });
  stop();
  auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  // The slash in the id is percent-encoded to stay within one path segment. The space that ends
  // the expected text shows that no parameter follows `tail` on a first request.
  EXPECT_TRUE(requests[0].starts_with("GET /containers/c%2F1/logs?follow=1&stdout=1&stderr=1&timestamps=1&tail=1000 "));
  EXPECT_TRUE(requests[1].starts_with("GET /containers/c%2F1/json "));
}

TEST_F(LogStream, AnyOtherContentTypeIsRawStdout) {
  // The frame's bytes go to the line assembler unsplit, header included. The 404 then answers the
  // inspection, not the log request.
  FakePipeServer server(pipe, {logs_reply({frame(2, "2024-05-01T10:00:00Z x\n")}, "application/octet-stream"),
                               testing::http_reply(404, R"({"message":"no such container"})")});
  start("c");
  ASSERT_TRUE(eventually([&] { return locked([](LogView& v) { return v.state == StreamState::removed; }); }));
  locked([](LogView& v) {
    EXPECT_TRUE(v.lines.empty());  // a removed container's lines go
    EXPECT_EQ(v.error, "no such container");
  });
}

TEST_F(LogStream, RefusalsOfTheLogsRequest) {
  struct Case {
    int status;
    StreamState state;
  } cases[] = {{404, StreamState::removed}, {501, StreamState::logging_disabled}};
  for (const auto& c : cases) {
    // One reply per server: a second request would have no answer in the script.
    FakePipeServer server(pipe, {testing::http_reply(c.status, R"({"message":"refused"})")});
    start("c");
    ASSERT_TRUE(eventually([&] { return locked([&](LogView& v) { return v.state == c.state; }); })) << c.status;
    EXPECT_EQ(locked([](LogView& v) { return v.error; }), "refused");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.requests().size(), 1u) << "the task ended";
  }
}

// Calls the shared state directly, without a task. The session is still 0, so 0 is current and 1
// is stale.
TEST_F(LogStream, FailuresWithAStatusCountTowardsFailing) {
  std::uint32_t attempts = 0;
  {
    std::lock_guard guard(logs->lock);
    logs->view.emplace("c");
    logs->view->state = StreamState::following;
  }
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(logs->request_failed(0, 500, "engine says no", attempts), AfterFailure::retry);
    EXPECT_EQ(locked([](LogView& v) { return v.failing; }), i >= 6) << i;
  }
  // A failure without a status is retried but not counted, so `attempts` stays at 6.
  EXPECT_EQ(logs->request_failed(0, std::nullopt, "no pipe", attempts), AfterFailure::retry);
  EXPECT_EQ(attempts, 6u);
  EXPECT_EQ(locked([](LogView& v) { return v.state; }), StreamState::retrying);
  // An accepted request clears `failing` at once.
  EXPECT_EQ(logs->connected(0), Answer::current);
  EXPECT_EQ(locked([](LogView& v) { return v.failing; }), false);
  EXPECT_EQ(logs->request_failed(1, 500, "stale", attempts), AfterFailure::stop);
  // With nothing counted the wait is one second. From the first counted failure it starts at half
  // a second and doubles up to 8 seconds at five, then stays at 15.
  const std::pair<std::uint32_t, int> delays[] = {{0, 1000}, {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 8000}, {6, 15000}, {9, 15000}};
  for (auto [n, ms] : delays) EXPECT_EQ(retry_delay(n).count(), ms) << n;
}

// An engine that ends a followed stream at once, for a container that runs, is asked again only
// after a pause: three empty streams take at least two pauses.
TEST_F(LogStream, AStreamThatEndsAtOnceIsNotAskedAgainInATightLoop) {
  std::vector<ScriptedReply> replies;
  // Four rounds give eight replies, more than the five requests awaited, so the script doesn't run
  // dry before the check.
  for (int i = 0; i < 4; ++i) {
    replies.push_back(logs_reply({}));
    replies.push_back(testing::http_reply(200, R"({"State":{"Running":true}})"));
  }
  FakePipeServer server(pipe, replies);
  const auto began = std::chrono::steady_clock::now();
  start("c");
  // Log requests and inspections alternate, so the fifth request is the third for the log. Two
  // pauses of 400 ms lie before it, at least 800 ms in all.
  ASSERT_TRUE(eventually([&] { return server.requests().size() >= 5; }));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2 * stopped_poll);
  stop();
}

}  // namespace
}  // namespace pemrow::logs
