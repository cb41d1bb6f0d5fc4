// The log stream over the stand-in supervisor and a real engine: lines of both streams arrive and
// are told apart; closing and reopening the view while the container prints, and stopping and
// starting the container, lose no line and show none twice. The oracle is the engine's own whole
// log, read once at the end.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app-windows/logs/log_session.h"
#include "app-windows/logs/log_stream.h"
#include "app-windows/pipes/request.h"
#include "core/runtime/runtime.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::logs {
namespace {

using namespace std::chrono_literals;

using Line = std::pair<int, std::string>;  // stream, text

class LogEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::Standin::start(env);
    ASSERT_TRUE(started) << long_text(started.error());
    standin = std::move(*started);
  }
  void open(const std::string& id) {
    open_log(*logs, id, [&](std::uint64_t session) {
      runtime::spawn(stream_container_logs(
          StreamLinks{standin->docker_pipe(), [](const std::string&) { return std::nullopt; }}, id, logs, session));
    });
  }
  std::vector<Line> ring() {
    std::lock_guard guard(logs->lock);
    std::vector<Line> out;
    for (const auto& l : logs->view->lines) out.emplace_back(l.stream, std::string(logs->view->text_of(l)));
    return out;
  }
  StreamState state() {
    std::lock_guard guard(logs->lock);
    return logs->view->state;
  }
  // The engine's whole log of the container, read once without following.
  std::vector<Line> engine_log(const std::string& id) {
    auto read = [](std::string pipe, std::string id) -> Task<std::vector<Line>> {
      std::vector<Line> out;
      auto reply = co_await pipes::request(pipe, "GET", "/containers/" + id + "/logs?stdout=1&stderr=1&timestamps=1");
      if (!reply) co_return out;
      auto body = co_await pipes::read_body(*reply);
      if (!body) co_return out;
      FrameDemux frames;
      LineAssembler lines;
      frames.feed(*body, lines);
      auto batch = lines.take_batch();
      for (const auto& l : batch.lines) out.emplace_back(l.stream, batch.text.substr(l.offset, l.len));
      co_return out;
    };
    return runtime::block_on(read(standin->docker_pipe(), id));
  }
  std::size_t count() { return ring().size(); }

  testing::TestEnv env;
  std::unique_ptr<testing::Standin> standin;
  std::shared_ptr<Logs> logs = std::make_shared<Logs>(runtime::executor(), nullptr);
};

TEST_F(LogEngine, ResumesWithoutLossOrRepeatsAcrossReopensAndRestarts) {
  // Ten lines a second on each stream, numbered on from wherever the last run stopped.
  auto id = standin->run("printer", {"sh", "-c",
                                     "n=$(cat /n 2>/dev/null || echo 0); trap 'exit 0' TERM; "
                                     "while :; do n=$((n+1)); echo $n > /n; echo out$n; echo err$n >&2; usleep 100000; done"});
  ASSERT_TRUE(id) << long_text(id.error());
  open(*id);
  ASSERT_TRUE(eventually([&] { return count() >= 20; })) << standin->log();
  for (const auto& [stream, text] : ring()) EXPECT_EQ(stream, text.starts_with("err") ? 2 : 1) << text;

  // Reopened while it prints: the stream resumes within the second of the last line held.
  for (int i = 0; i < 3; ++i) {
    close_log(*logs, std::nullopt);
    std::this_thread::sleep_for(250ms);
    const std::size_t before = count();
    open(*id);
    ASSERT_TRUE(eventually([&] { return count() >= before + 6; }));
  }

  // Stopped and started again: the view waits, then follows the new run.
  ASSERT_TRUE(standin->post("/containers/" + *id + "/stop?t=5"));
  ASSERT_TRUE(eventually([&] { return state() == StreamState::stopped; })) << static_cast<int>(state());
  const std::size_t before = count();
  ASSERT_TRUE(standin->post("/containers/" + *id + "/start"));
  ASSERT_TRUE(eventually([&] { return state() == StreamState::following && count() >= before + 10; }))
      << static_cast<int>(state());
  ASSERT_TRUE(standin->post("/containers/" + *id + "/stop?t=5"));
  ASSERT_TRUE(eventually([&] { return state() == StreamState::stopped; }));

  const auto held = ring();
  const auto truth = engine_log(*id);
  ASSERT_GT(truth.size(), 40u);
  EXPECT_EQ(held.size(), truth.size());
  EXPECT_TRUE(held == truth);
  close_log(*logs, std::nullopt);
}

}  // namespace
}  // namespace pemrow::logs
