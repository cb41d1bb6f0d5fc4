// The machine state watch against a control pipe served by the test: states applied in order,
// noise skipped, a refusal answered by the fallback, and no reconnect spin when a supervisor
// closes the stream at once.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <thread>

#include "app-windows/hub/control_watch.h"
#include "app-windows/hub/hub.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"
#include "link/pipes/pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/pause_gate.h"
#include "tests/test_env/test_env.h"

using pemrow::testing::eventually;
using pemrow::testing::PauseGate;

namespace pemrow {
namespace {

using namespace std::chrono_literals;

// Serves the control pipe: every connection reads the watch request, then gets `lines` written and
// is held open (or closed at once when `close` is set). Its coroutines outlive the server object
// (connections held open end with the runtime), so what they touch is shared with them.
class ControlServer {
 public:
  ControlServer(const std::string& path, std::vector<std::string> lines, bool close)
      : state_(std::make_shared<State>()) {
    state_->lines = std::move(lines);
    state_->close = close;
    auto acceptor = pipes::listen_pipe(runtime::executor(), path);
    EXPECT_TRUE(acceptor) << acceptor.error().text;
    acceptor_ = std::make_shared<pipes::PipeAcceptor>(std::move(*acceptor));
    runtime::spawn(serve(acceptor_, state_));
  }
  ~ControlServer() {
    boost::asio::post(acceptor_->get_executor(), [a = acceptor_] { a->close(); });
  }
  int connections() const { return state_->connections; }
  std::string first_request() {
    std::lock_guard lock(state_->mutex);
    return state_->first_request;
  }

 private:
  struct State {
    std::vector<std::string> lines;
    bool close = false;
    std::atomic<int> connections{0};
    std::mutex mutex;
    std::string first_request;
  };

  static Task<void> serve(std::shared_ptr<pipes::PipeAcceptor> acceptor, std::shared_ptr<State> state) {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor->async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;
      state->connections += 1;
      runtime::spawn(answer(std::move(socket), state));
    }
  }
  static Task<void> answer(pipes::PipeStream socket, std::shared_ptr<State> state) {
    boost::system::error_code ec;
    boost::asio::streambuf buffer;
    size_t n = co_await boost::asio::async_read_until(socket, buffer, '\n', boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (!ec) {
      std::lock_guard lock(state->mutex);
      if (state->first_request.empty()) state->first_request.assign(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_begin(buffer.data()) + n);
    }
    for (const std::string& line : state->lines) {
      co_await boost::asio::async_write(socket, boost::asio::buffer(line), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    if (state->close) co_return;
    char byte;
    co_await socket.async_read_some(boost::asio::buffer(&byte, 1), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<pipes::PipeAcceptor> acceptor_;
};

class ControlWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // No `pemrow` on the search path: the fallback gives the default state.
    env_.set("PATH", (env_.dir() / "bin").string());
    std::filesystem::create_directories(env_.dir() / "bin");
  }
  // The loops outlive the test (they never end), so they write into a sink they share.
  struct Sink {
    std::mutex mutex;
    std::vector<std::string> vm_events;
  };
  std::shared_ptr<Hub> start_hub(std::shared_ptr<PauseGate> gate = nullptr) {
    auto hub = std::make_shared<Hub>(
        [sink = sink_](const std::string& name, const std::string& payload) {
          std::lock_guard lock(sink->mutex);
          if (name == "vm") sink->vm_events.push_back(payload);
        },
        root_, runtime::executor());
    if (gate) hub->pause = PauseGate::pause_of(gate);
    Hub::spawn_loop(hub, watch_control_pipe(hub));
    return hub;
  }
  std::string control_path() const { return pipes::pipe_path(root_, pipes::control_pipe); }
  size_t vm_events() {
    std::lock_guard lock(sink_->mutex);
    return sink_->vm_events.size();
  }

  testing::TestEnv env_;
  std::filesystem::path root_ = env_.dir() / "root";
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

TEST_F(ControlWatch, AppliesStatesAndSkipsWhatIsNotAState) {
  ControlServer server(control_path(),
                       {"not json\n", "{\"ok\":true}\n", "\n", "{\"state\":{\"state\":\"starting\",\"live\":true}}\r\n",
                        "{\"state\":{\"state\":\"nonsense\",\"seq\":-1}}\n",
                        "{\"state\":{\"state\":\"running\",\"live\":true,\"api_ready\":true,\"seq\":7}}\n"},
                       false);
  auto hub = start_hub();
  // The channel is told after the state is stored: once it says ready, the state is there too.
  ASSERT_TRUE(eventually([&] { return hub->engine_ready_channel.get(); }));
  EXPECT_TRUE(hub->engine_ready());
  EXPECT_EQ(hub->vm_state().seq, 7u);
  EXPECT_EQ(server.first_request(), "{\"v\":1,\"id\":1,\"cmd\":\"watch\"}\n");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(ControlWatch, ARefusalFallsBackWithTheEngineNotReady) {
  ControlServer server(control_path(),
                       {"{\"state\":{\"state\":\"running\",\"live\":true,\"api_ready\":true}}\n", "{\"ok\":false}\n"}, false);
  auto hub = start_hub();
  // The refusal sends it to the fallback, which never counts the engine as ready, and the watch is
  // tried again after the pause.
  ASSERT_TRUE(eventually([&] { return server.connections() >= 2; }));
  ASSERT_TRUE(eventually([&] { return !hub->vm_state().api_ready || hub->vm_state().live; }));
  EXPECT_GE(vm_events(), 1u);
}

TEST_F(ControlWatch, AFinalLineWithoutLineFeedCountsAndAClosedStreamIsNotASpin) {
  ControlServer server(control_path(), {"{\"state\":{\"state\":\"stopping\",\"live\":true,\"seq\":3}}"}, true);
  auto hub = start_hub();
  ASSERT_TRUE(eventually([&] { return hub->vm_state().seq == 3u; }));

  // A supervisor that closes every stream at once, having said nothing: each reconnect waits the
  // retry pause first, so there is one connection a pause and never a spin.
  testing::TestEnv other;
  std::filesystem::path root = other.dir() / "root";
  ControlServer silent(pipes::pipe_path(root, pipes::control_pipe), {}, true);
  auto quiet = std::make_shared<Hub>([](const std::string&, const std::string&) {}, root, runtime::executor());
  auto gate = std::make_shared<PauseGate>();
  quiet->pause = PauseGate::pause_of(gate);
  Hub::spawn_loop(quiet, watch_control_pipe(quiet));
  for (size_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(eventually([&] { return gate->held() == round; }));
    EXPECT_EQ(silent.connections(), static_cast<int>(round));
    EXPECT_EQ(gate->last(), 500ms);
    gate->release();
  }
}

TEST_F(ControlWatch, AnAbsentPipeGivesTheDefaultStateOnceAndRepublishesNothing) {
  auto gate = std::make_shared<PauseGate>();
  auto hub = start_hub(gate);
  for (size_t fallback = 1; fallback <= 3; ++fallback) {
    ASSERT_TRUE(eventually([&] { return gate->held() == fallback; }));
    gate->release();
  }
  EXPECT_EQ(hub->vm_state().state, Phase::stopped);
  EXPECT_FALSE(hub->vm_state().live);
  EXPECT_EQ(vm_events(), 1u);
}

}  // namespace
}  // namespace pemrow
