// The pull stream against scripted replies: the faults a real engine cannot be made to show on
// demand (a last line without its line feed, a reply cut short, a refusal), and an abort while the
// reply is still coming.

#include "app-windows/commands/image_pull.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app-windows/commands/image_reference.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_handle.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/test_env.h"

namespace pemrow::commands {
namespace {

using namespace std::chrono_literals;
using testing::FakePipeServer;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

ScriptedReply streamed(std::vector<std::string> parts, bool end = true, std::chrono::milliseconds pause = 0ms) {
  ScriptedReply reply{.pause = pause};
  reply.chunks.push_back("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (auto& part : parts) reply.chunks.push_back(testing::http_chunk(part));
  if (end) reply.chunks.push_back("0\r\n\r\n");
  return reply;
}

struct Pulled {
  Lines lines;
  Status status;
};

Pulled pull(std::string image = "busybox", std::string tag = "latest") {
  Pulled out;
  out.status = runtime::block_on(stream_pull(pipe, image, tag, [&](std::string_view line) { out.lines.emplace_back(line); }));
  return out;
}

TEST(ImagePull, HandsOnEveryLineInOrderAlsoTheLastWithoutALineFeed) {
  const std::string error = R"({"errorDetail":{"message":"manifest unknown"},"error":"manifest unknown"})";
  struct Case {
    ScriptedReply reply;
    Lines lines;
  } cases[] = {
      {streamed({"{\"status\":\"a\"}\n{\"sta", "tus\":\"b\"}\r\n\n"}), {R"({"status":"a"})", R"({"status":"b"})"}},
      // The engine's last word, unterminated: a failure must not read as a finished pull.
      {streamed({"{\"status\":\"Pulling fs layer\",\"id\":\"1\"}\n", error}), {R"({"status":"Pulling fs layer","id":"1"})", error}},
      {streamed({error + "\r"}), {error}},
      {streamed({"\n\r\n"}), {}},
      {{.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnot json\n"}}, {"not json"}},
      {{.chunks = {"HTTP/1.1 200 OK\r\n\r\nuntil close"}}, {"until close"}},
  };
  for (const auto& c : cases) {
    testing::TestEnv env;
    FakePipeServer server(pipe, {c.reply});
    Pulled pulled = pull();
    EXPECT_TRUE(pulled.status) << pulled.status.error().text;
    EXPECT_EQ(pulled.lines, c.lines) << c.reply.chunks.back();
  }
}

TEST(ImagePull, SendsOnePostWithTheReferencePercentEncoded) {
  testing::TestEnv env;
  FakePipeServer server(pipe, {streamed({})});
  auto reference = split_image_reference("  localhost:5000/library/busybox@sha256:0123 ");
  ASSERT_TRUE(reference);
  EXPECT_TRUE(pull(reference->image, reference->tag).status);
  ASSERT_EQ(server.requests().size(), 1u);
  std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with(
      "POST /images/create?fromImage=localhost%3A5000%2Flibrary%2Fbusybox&tag=sha256%3A0123 HTTP/1.1\r\n"))
      << request;
  EXPECT_EQ(request.find("Content-Length"), std::string::npos) << "a pull sends no body";
}

TEST(ImagePull, FailuresOfTheRequestAndOfABrokenReply) {
  testing::TestEnv env;
  Pulled absent = pull();
  ASSERT_FALSE(absent.status);
  EXPECT_EQ(absent.status.error().text, "Container Services are not running");

  {
    FakePipeServer server(pipe, {testing::http_reply(404, R"({"message":"no such registry"})")});
    Pulled refused = pull();
    ASSERT_FALSE(refused.status);
    EXPECT_EQ(refused.status.error().kind, ErrorKind::http);
    EXPECT_EQ(refused.status.error().status, 404);
    EXPECT_EQ(short_text(refused.status.error()), "no such registry");
  }
  {
    // Cut in the middle of a line: the lines before it, then the read error; the fragment is no line.
    FakePipeServer server(pipe, {streamed({"{\"status\":\"a\"}\n{\"error\":\"trunc"}, false)});
    Pulled broken = pull();
    ASSERT_FALSE(broken.status);
    EXPECT_EQ(broken.lines, Lines{R"({"status":"a"})"});
  }
}

TEST(ImagePull, AnAbortEndsThePullWhileTheReplyIsStillComing) {
  testing::TestEnv env;
  // The second line would come an hour after the first.
  ScriptedReply reply = streamed({"{\"status\":\"first\"}\n", "{\"status\":\"second\"}\n"}, true, 1h);
  reply.chunks[0] += reply.chunks[1];  // the head and the first line come together
  reply.chunks.erase(reply.chunks.begin() + 1);
  FakePipeServer server(pipe, {reply});
  // Everything the task touches lives on the heap; the futures are taken before it starts.
  struct Seen {
    std::mutex mutex;
    Lines lines;
    std::promise<void> first;
    std::promise<std::optional<Status>> ended;
  };
  auto seen = std::make_shared<Seen>();
  auto first = seen->first.get_future();
  auto ended = seen->ended.get_future();
  auto task = [](std::shared_ptr<Seen> seen) -> Task<void> {
    struct Report {
      std::shared_ptr<Seen> seen;
      std::optional<Status> status;
      ~Report() { seen->ended.set_value(std::move(status)); }
    } report{seen};
    PullLineHandler on_line = [seen](std::string_view line) {
      std::lock_guard lock(seen->mutex);
      seen->lines.emplace_back(line);
      if (seen->lines.size() == 1) seen->first.set_value();
    };
    // The call is made outside the co_await expression: g++ 12 can destroy a temporary of that
    // expression twice.
    auto pulling = stream_pull(pipe, "busybox", "latest", std::move(on_line));
    report.status = co_await std::move(pulling);
  };
  runtime::TaskHandle handle = runtime::spawn_abortable(task(seen));
  first.wait();
  handle.abort();
  auto status = ended.get();
  // The pull saw its read cancelled, or was ended at its next await: either way it ended now.
  if (status) {
    ASSERT_FALSE(*status);
    EXPECT_EQ(status->error().code, ECANCELED);
  }
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->lines, Lines{R"({"status":"first"})"});
}

TEST(ImageReference, SplitsAtTheDigestOrTheTagAndRefusesWhatNoEngineWouldPull) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> split;
  } cases[] = {
      {"busybox", {{"busybox", "latest"}}},
      {"busybox:1.37", {{"busybox", "1.37"}}},
      {"localhost:5000/busybox", {{"localhost:5000/busybox", "latest"}}},
      {"localhost:5000/busybox:1", {{"localhost:5000/busybox", "1"}}},
      {"busybox@sha256:abc", {{"busybox", "sha256:abc"}}},
      {"busybox:1.37@sha256:abc", {{"busybox:1.37", "sha256:abc"}}},
      {"  busybox  ", {{"busybox", "latest"}}},
      {"\xE3\x80\x80" "busybox\xC2\xA0", {{"busybox", "latest"}}},
      {"busy box", std::nullopt},
      {"busy\xE2\x80\x83" "box", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"busybox:", std::nullopt},
      {":1", std::nullopt},
      {"@sha256:x", std::nullopt},
      {"busybox@", std::nullopt},
  };
  for (const auto& c : cases) {
    auto split = split_image_reference(c.text);
    if (!c.split) {
      EXPECT_FALSE(split) << c.text;
      continue;
    }
    ASSERT_TRUE(split) << c.text;
    EXPECT_EQ(split->image, c.split->first) << c.text;
    EXPECT_EQ(split->tag, c.split->second) << c.text;
  }
}

}  // namespace
}  // namespace pemrow::commands
