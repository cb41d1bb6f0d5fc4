// The resource event loop against a docker pipe served by the test: one refresh a burst of
// events, with a window that is never extended; an ended stream opened again at once, a refused
// one after the pause; a refresh asked for meanwhile served after the refresh under way; the lists
// cleared while the engine is not ready. The loop's pauses are held in a gate, so every window and
// retry ends when the test says and no timer is raced.

#include "app-windows/resources/resource_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <fmt/format.h>

#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_server.h"
#include "tests/fake_pipe_server/fake_pipe_server.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/pause_gate.h"
#include "tests/test_env/test_env.h"

namespace pemrow::resources {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::PauseGate;

const std::string images = "/images/json", volumes = "/volumes", networks = "/networks",
                  containers = "/containers/json?all=1", events = resource_events_target;

// Serves the docker pipe as far as the loop asks: every list empty, and the event stream fed line
// by line by the test. Records the target of every request in the order they came. Its coroutines
// outlive the object (a stream held open ends with the runtime), so what they touch is shared.
class EngineDouble {
 public:
  explicit EngineDouble(const std::string& path) : state_(std::make_shared<State>()) {
    auto acceptor = pipes::listen_pipe(runtime::executor(), path);
    EXPECT_TRUE(acceptor) << acceptor.error().text;
    acceptor_ = std::make_shared<pipes::PipeAcceptor>(std::move(*acceptor));
    runtime::spawn(serve(acceptor_, state_));
  }
  ~EngineDouble() {
    boost::asio::post(acceptor_->get_executor(), [a = acceptor_] { a->close(); });
  }

  // A line for the open event stream (or the next one to open); none ends that stream.
  void send(std::optional<std::string> line) {
    {
      std::lock_guard lock(state_->mutex);
      state_->outbox.push_back(std::move(line));
    }
    state_->sent.send(0);
  }
  // The next `count` openings of the stream are answered 500.
  void refuse_streams(int count) {
    std::lock_guard lock(state_->mutex);
    state_->refusals = count;
  }
  std::vector<std::string> targets() {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
  }
  size_t count(const std::string& target) {
    auto all = targets();
    return static_cast<size_t>(std::count(all.begin(), all.end(), target));
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> targets;
    std::deque<std::optional<std::string>> outbox;
    int refusals = 0;
    Watch<int> sent{0};
  };

  static Task<void> serve(std::shared_ptr<pipes::PipeAcceptor> acceptor, std::shared_ptr<State> state) {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor->async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;
      runtime::spawn(answer(std::move(socket), state));
    }
  }

  static Task<void> write(pipes::PipeStream& socket, const std::string& text, boost::system::error_code& ec) {
    co_await boost::asio::async_write(socket, boost::asio::buffer(text), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }

  static std::string reply(int status, const std::string& body) {
    return fmt::format("HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       status, body.size(), body);
  }

  static Task<void> answer(pipes::PipeStream socket, std::shared_ptr<State> state) {
    boost::system::error_code ec;
    boost::asio::streambuf buffer;
    co_await boost::asio::async_read_until(socket, buffer, "\r\n\r\n", boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return;
    std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
    auto first_space = head.find(' ');
    std::string target = head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
    bool refuse = false;
    {
      std::lock_guard lock(state->mutex);
      state->targets.push_back(target);
      if (target == events && state->refusals > 0) {
        state->refusals -= 1;
        refuse = true;
      }
    }
    if (target != events || refuse) {
      std::string body = target == volumes ? R"({"Volumes":[]})" : "[]";
      bool known = target == images || target == volumes || target == networks || target == containers;
      // Named first: g++ 12 frees temporaries built inside a co_await expression twice.
      std::string answer = refuse ? reply(500, R"({"message":"refused"})") : known ? reply(200, body) : reply(404, "{}");
      co_await write(socket, answer, ec);
      co_return;
    }
    const std::string stream_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    co_await write(socket, stream_head, ec);
    const std::string last_chunk = "0\r\n\r\n";
    for (;;) {
      uint64_t seen = 0;
      state->sent.read(seen);
      for (;;) {
        std::optional<std::optional<std::string>> item;
        {
          std::lock_guard lock(state->mutex);
          if (state->outbox.empty()) break;
          item = std::move(state->outbox.front());
          state->outbox.pop_front();
        }
        if (!*item) {
          co_await write(socket, last_chunk, ec);
          co_return;
        }
        std::string chunk = testing::http_chunk(**item + "\n");
        co_await write(socket, chunk, ec);
        if (ec) co_return;
      }
      co_await state->sent.changed(seen);
    }
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<pipes::PipeAcceptor> acceptor_;
};

// The targets of `all` from `begin` to `end`, sorted (the lists of one refresh come in any order).
std::vector<std::string> sorted(const std::vector<std::string>& all, size_t begin, size_t end) {
  std::vector<std::string> part(all.begin() + static_cast<std::ptrdiff_t>(begin), all.begin() + static_cast<std::ptrdiff_t>(end));
  std::sort(part.begin(), part.end());
  return part;
}

const std::vector<std::string> every_list = [] {
  std::vector<std::string> lists{images, volumes, networks, containers};
  std::sort(lists.begin(), lists.end());
  return lists;
}();

class EventLoop : public ::testing::Test {
 protected:
  void SetUp() override { hub->pause = PauseGate::pause_of(gate); }
  void set_ready(bool ready) {
    hub->set_vm_state(VmState{.state = ready ? pemrow::Phase::running : pemrow::Phase::stopped, .live = ready, .api_ready = ready});
  }
  void start() { Hub::spawn_loop(hub, watch_resource_events(page)); }
  // The lists the loop asked for so far, counted per list.
  bool fetched(size_t images_n, size_t volumes_n, size_t networks_n, size_t containers_n) {
    return engine.count(images) == images_n && engine.count(volumes) == volumes_n && engine.count(networks) == networks_n &&
           engine.count(containers) == containers_n;
  }
  bool lists_loaded() {
    return page->with_state([](ResourcesState& s) { return s.images && s.volumes && s.networks && s.containers; });
  }
  // Ends a case with the loop idle, in a merge window the gate never lets go: it begins only once
  // every refresh before it has published. The loop outlives the case, and the program's end must
  // not find it publishing.
  void park() {
    size_t held = gate->held();
    engine.send(R"({"Type":"container","Action":"start"})");
    ASSERT_TRUE(eventually([&] { return gate->held() == held + 1; }));
  }
  bool lists_cleared() {
    return page->with_state([](ResourcesState& s) { return !s.images && !s.volumes && !s.networks && !s.containers; });
  }

  testing::TestEnv env;
  std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
  // The loop outlives the test: nothing it calls may point into the fixture.
  std::shared_ptr<Hub> hub = std::make_shared<Hub>([](const std::string&, const std::string&) {}, env.dir() / "root", runtime::executor());
  std::shared_ptr<ResourcesPage> page =
      std::make_shared<ResourcesPage>(hub, [](const std::string&, const std::string&) {}, [] { return true; });
  EngineDouble engine{hub->docker_pipe()};
};

TEST_F(EventLoop, ABurstIsOneRefreshOfWhatItTouchedAndAnEndReopensAtOnce) {
  set_ready(true);
  start();
  ASSERT_TRUE(eventually([&] { return fetched(1, 1, 1, 1) && lists_loaded(); }));
  engine.send(R"({"Type":"volume","Action":"create","Actor":{"ID":"v"}})");
  ASSERT_TRUE(eventually([&] { return gate->held() == 1; }));
  EXPECT_EQ(gate->last(), merge_window);
  // While the window is open: a network connection, a line that is no JSON, and the end.
  engine.send(R"({"Type":"network","Action":"connect"})");
  engine.send("not json");
  engine.send(std::nullopt);
  // The end closes the window at once: one refresh of what the three lines touched, then the
  // stream is opened again without a pause and everything is fetched anew.
  ASSERT_TRUE(eventually([&] { return fetched(2, 3, 3, 3); }));
  auto all = engine.targets();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0], events);
  EXPECT_EQ(sorted(all, 1, 5), every_list);
  EXPECT_EQ(sorted(all, 5, 8), sorted({volumes, networks, containers}, 0, 3));
  EXPECT_EQ(all[8], events);
  EXPECT_EQ(sorted(all, 9, 13), every_list);
  // One window for the burst: later lines neither began another nor extended it.
  EXPECT_EQ(gate->held(), 1u);
  park();
}

TEST_F(EventLoop, AWindowEndsOnItsOwnAndARefreshAskedMeanwhileFollowsTheRefresh) {
  set_ready(true);
  start();
  ASSERT_TRUE(eventually([&] { return fetched(1, 1, 1, 1); }));
  engine.send(R"({"Type":"image","Action":"pull"})");
  ASSERT_TRUE(eventually([&] { return gate->held() == 1; }));
  // Asked while the loop merges: it is kept, not lost and not taken now.
  page->refresh_request.notify();
  gate->release();
  // The window's refresh fetched the images alone; then the kept request began a window of its own.
  ASSERT_TRUE(eventually([&] { return gate->held() == 2; }));
  EXPECT_TRUE(fetched(2, 1, 1, 1));
  EXPECT_EQ(gate->last(), merge_window);
  gate->release();
  ASSERT_TRUE(eventually([&] { return fetched(3, 2, 2, 2); }));
  EXPECT_EQ(engine.count(events), 1u);
  park();
}

TEST_F(EventLoop, ARefusedStreamIsOpenedAgainAfterThePauseAndNothingIsFetchedMeanwhile) {
  engine.refuse_streams(2);
  set_ready(true);
  start();
  for (size_t refused = 1; refused <= 2; ++refused) {
    ASSERT_TRUE(eventually([&] { return gate->held() == refused; }));
    EXPECT_EQ(gate->last(), open_retry);
    EXPECT_EQ(engine.targets(), std::vector<std::string>(refused, events));
    gate->release();
  }
  ASSERT_TRUE(eventually([&] { return fetched(1, 1, 1, 1); }));
  EXPECT_EQ(engine.count(events), 3u);
  park();
}

TEST_F(EventLoop, ListsAreClearedWhileTheEngineIsNotReady) {
  page->apply_lists({.volumes = Result<std::vector<Volume>>(std::vector<Volume>{Volume{.name = "old"}}),
                     .containers = Result<std::vector<ResourceContainer>>(std::vector<ResourceContainer>{})});
  start();
  ASSERT_TRUE(eventually([&] { return lists_cleared(); }));
  set_ready(true);
  ASSERT_TRUE(eventually([&] { return fetched(1, 1, 1, 1) && lists_loaded(); }));
  // The engine goes away and its stream ends: the lists go, and the stream waits for the engine.
  set_ready(false);
  engine.send(std::nullopt);
  ASSERT_TRUE(eventually([&] { return lists_cleared(); }));
  EXPECT_EQ(engine.count(events), 1u);
  set_ready(true);
  ASSERT_TRUE(eventually([&] { return fetched(2, 2, 2, 2) && lists_loaded(); }));
  EXPECT_EQ(engine.count(events), 2u);
  EXPECT_EQ(gate->held(), 0u);
  park();
}

}  // namespace
}  // namespace pemrow::resources
