/*
 * Checks how a streamed HTTP reply is cut into lines, and that no line is lost when a read is
 * given up. A FakePipeServer plays a scripted reply, and get_stream and next_line read it as a
 * real client would, so the script's chunk borders, pauses and holds shape what each read finds.
 * Two tests race next_line against another coroutine, once with a half line received and once with
 * whole lines waiting. take_line is also tested alone on plain strings.
 */
#include "app-windows/pipes/line_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/test_env.h"

namespace pemrow::pipes {
namespace {

using runtime::block_on;
using testing::FakePipeServer;
using testing::ScriptedReply;

const std::string pipe = "\\\\.\\pipe\\pemrow-0123abcd-docker";

// A streamed reply made of these chunks; `end` closes the body properly.
ScriptedReply streamed(std::vector<std::string> parts, bool end = true, int pause_ms = 0) {
  ScriptedReply reply{.pause = std::chrono::milliseconds(pause_ms)};
  // The head is chunk 0, so the parts count from 1; hold_before relies on this.
  reply.chunks.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (auto& part : parts) reply.chunks.push_back(testing::http_chunk(part));
  // A chunk of size zero ends a chunked body; without it the client sees a broken reply instead of
  // an orderly end.
  if (end) reply.chunks.push_back("0\r\n\r\n");
  return reply;
}

std::vector<std::string> all_lines(const std::string& target) {
  auto read = [](std::string target) -> Task<std::vector<std::string>> {
    std::vector<std::string> lines;
    auto stream = co_await get_stream(pipe, target);
    // A stream that fails to open gives the same empty list as one without lines.
    if (!stream) co_return lines;
    while (auto line = co_await stream->next_line()) lines.push_back(*line);
    co_return lines;
  };
  return block_on(read(target));
}

using Lines = std::vector<std::string>;

TEST(LineStream, CutsLinesSkipsEmptyOnesAndDropsAnUnterminatedTail) {
  struct Case {
    ScriptedReply reply;
    Lines lines;
  } cases[] = {
      {streamed({"a\n\nb\r\n"}), {"a", "b"}},
      {streamed({"par", "t of a l", "ine\n"}, true, 20), {"part of a line"}},
      {streamed({"x\r\r\n\r\n", "y\rz\n"}), {"x", "y\rz"}},
      {streamed({"bad \xFF byte\n"}), {"bad \xEF\xBF\xBD byte"}},
      {streamed({"a\nb\nunterminated"}), {"a", "b"}},
      // The body fails in the middle of a line: the lines before it, then the end.
      {streamed({"a\nhal"}, false), {"a"}},
      {{.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\none\ntwo\nthr"}}, {"one", "two"}},
      {{.chunks = {"HTTP/1.1 200 OK\r\n\r\nuntil\nclose\n"}}, {"until", "close"}},
  };
  for (const auto& c : cases) {
    testing::TestEnv env;
    FakePipeServer server(pipe, {c.reply});
    EXPECT_EQ(all_lines("/events"), c.lines) << c.reply.chunks[1];
  }
}

TEST(LineStream, OpeningFailuresAreThoseOfTheRequest) {
  testing::TestEnv env;
  // No server exists yet, so the pipe is not found; the server created next answers the second
  // attempt with a 500, whose `message` becomes the error text.
  EXPECT_EQ(block_on(get_stream(pipe, "/events")).error().text, "Container Services are not running");
  FakePipeServer server(pipe, {testing::http_reply(500, R"({"message":"no events"})")});
  auto stream = block_on(get_stream(pipe, "/events"));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().status, 500);
  EXPECT_EQ(stream.error().text, "no events");
}

TEST(LineStream, AReadAbandonedMidLineLosesNoBytes) {
  using namespace boost::asio::experimental::awaitable_operators;
  testing::TestEnv env;
  // The server sends the head and the first half, then holds the rest until released.
  ScriptedReply reply = streamed({"first half, ", "second half\n"});
  // Counted from the head: chunk 0 is the head, 1 the first half, and 2, the second half, is held.
  reply.hold_before = 2;
  FakePipeServer server(pipe, {reply});
  struct Outcome {
    bool rival_won = false;
    Lines lines;
  };
  // The coroutine reaches the captured `server` through the lambda object, so that object must
  // stay alive until block_on returns.
  auto read = [&server]() -> Task<Outcome> {
    Outcome outcome;
    auto stream = co_await get_stream(pipe, "/events");
    if (!stream) co_return outcome;
    // The rival wins once the client has read the first half off the pipe, while the read waits
    // for the rest of its line.
    auto rival = [&server]() -> Task<bool> {
      co_return co_await runtime::offload([&server] { return testing::eventually([&] { return server.holding_and_read(); }); });
    };
    // When the rival ends first, `||` cancels next_line in the middle of its wait for the pipe;
    // the half line is by then in the stream's buffer.
    auto first = co_await (stream->next_line() || rival());
    // Index 1 is the rival, and its bool must be true as well: a wait that ended without seeing
    // the held state does not count.
    outcome.rival_won = first.index() == 1 && std::get<1>(first);
    // Released only after the race; with the second half sent earlier, next_line could finish its
    // line and nothing would have been abandoned.
    server.release();
    while (auto line = co_await stream->next_line()) outcome.lines.push_back(*line);
    co_return outcome;
  };
  Outcome outcome = block_on(read());
  EXPECT_TRUE(outcome.rival_won);
  EXPECT_EQ(outcome.lines, Lines{"first half, second half"});
}

// A line already in the buffer when another operation wins the race stays for the next read,
// whichever turn the rival ends in.
TEST(LineStream, ALineReadyWhenAnotherOperationWinsStaysForTheNextRead) {
  using namespace boost::asio::experimental::awaitable_operators;
  // next_line posts itself once before it takes a buffered line, so a rival of 0 to 3 posts ends
  // before, around or after that moment.
  for (int rival_turns = 0; rival_turns <= 3; ++rival_turns) {
    testing::TestEnv env;
    // The three lines share one chunk, so that "b" and "c" can already be buffered when "a" is
    // handed out.
    FakePipeServer server(pipe, {streamed({"a\nb\nc\n"})});
    auto read = [](int rival_turns) -> Task<Lines> {
      Lines lines;
      auto stream = co_await get_stream(pipe, "/events");
      if (!stream) co_return lines;
      lines.push_back((co_await stream->next_line()).value_or("(none)"));
      auto rival = [](int turns) -> Task<void> {
        for (int i = 0; i < turns; ++i)
          co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
      };
      auto first = co_await (rival(rival_turns) || stream->next_line());
      // If the read won, its line has left the buffer and must be kept here; if the rival won, the
      // same line must come out of the loop below. Either way "b" appears exactly once.
      if (first.index() == 1 && std::get<1>(first)) lines.push_back(*std::get<1>(first));
      while (auto line = co_await stream->next_line()) lines.push_back(*line);
      co_return lines;
    };
    EXPECT_EQ(block_on(read(rival_turns)), (Lines{"a", "b", "c"})) << "rival done after " << rival_turns << " turns";
  }
}

TEST(TakeLine, LeavesABufferWithoutALineFeedAsItWas) {
  std::string buffer = "no line feed\r";
  EXPECT_EQ(take_line(buffer), std::nullopt);
  EXPECT_EQ(buffer, "no line feed\r");
  // The carriage return had stayed in the buffer because its line feed could still follow; now it
  // is dropped as part of the line end.
  buffer += "\nnext";
  EXPECT_EQ(take_line(buffer), "no line feed");
  EXPECT_EQ(buffer, "next");
  // An empty line gives "" and not none, which lets next_line skip it and go on to the next
  // buffered line.
  std::string empty_line = "\r\r\n";
  EXPECT_EQ(take_line(empty_line), "");
  EXPECT_EQ(empty_line, "");
}

}  // namespace
}  // namespace pemrow::pipes
