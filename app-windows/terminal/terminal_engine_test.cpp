// Terminals over the stand-in supervisor and a real engine: a shell through the upgraded exec
// connection, its echo, its size, its exit code, the fallback to sh where bash is missing, and the
// limit of live shells.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/terminal/terminals.h"
#include "core/runtime/runtime.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/eventually.h"

using pemrow::testing::eventually;

namespace pemrow::terminal {
namespace {

using namespace std::chrono_literals;

struct Screen : std::enable_shared_from_this<Screen> {
  std::mutex lock;
  std::string output;
  std::vector<std::string> statuses;
  bool has(const std::string& text) {
    std::lock_guard guard(lock);
    return output.find(text) != std::string::npos;
  }
  std::string last_status() {
    std::lock_guard guard(lock);
    return statuses.empty() ? "" : statuses.back();
  }
  // The session may outlive the test's last look at it: the sinks keep the screen alive.
  TerminalSinks sinks() {
    return {.output = [self = shared_from_this()](std::string_view bytes) {
              std::lock_guard guard(self->lock);
              self->output.append(bytes);
            },
            .status = [self = shared_from_this()](const std::string& text) {
              std::lock_guard guard(self->lock);
              self->statuses.push_back(text);
            }};
  }
};

class TerminalEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::resolve_locale("en-US");
    auto started = testing::Standin::start(env);
    ASSERT_TRUE(started) << long_text(started.error());
    standin = std::move(*started);
    terminals = std::make_shared<Terminals>(HubLinks{
        .pipe = standin->docker_pipe(),
        .name = [this](const std::string& id) -> std::optional<std::string> {
          auto it = names.find(id);
          return it == names.end() ? std::nullopt : std::optional(it->second);
        },
        .known_and_selected = [](const std::string&) { return true; }});
  }
  std::string running(const std::string& name) {
    auto id = standin->run(name, {"sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
    EXPECT_TRUE(id) << long_text(id.error());
    names[*id] = name;
    return *id;
  }
  void TearDown() override {
    if (terminals) terminals->close_all();
  }
  testing::TestEnv env;
  std::unique_ptr<testing::Standin> standin;
  std::map<std::string, std::string> names;
  std::shared_ptr<Terminals> terminals;
};

TEST_F(TerminalEngine, AShellFallsBackToShEchoesFollowsTheSizeAndReportsItsExit) {
  const std::string id = running("term-one");
  auto shared = std::make_shared<Screen>();
  Screen& screen = *shared;
  ASSERT_TRUE(terminals->open(id, 24, 80, screen.sinks()).opened);
  // bash is missing: the terminal is reset and sh runs.
  ASSERT_TRUE(eventually([&] { return screen.last_status().find(R"("shell":"sh","status":"Connected")") != std::string::npos; }))
      << screen.last_status() << standin->log();
  EXPECT_TRUE(screen.has("\x1b" "c"));
  terminals->input(id, "echo hi$((6*7))\r");
  ASSERT_TRUE(eventually([&] { return screen.has("hi42"); })) << screen.output;

  terminals->resize(id, 31, 101);
  ASSERT_TRUE(eventually([&] {
    terminals->input(id, "stty size\r");
    std::this_thread::sleep_for(200ms);
    return screen.has("31 101");
  })) << screen.output;

  terminals->input(id, "exit 3\r");
  ASSERT_TRUE(eventually([&] { return screen.last_status().find("Exited (3)") != std::string::npos; })) << screen.last_status();
  EXPECT_NE(screen.last_status().find(R"("active":false)"), std::string::npos);

  // A reconnect starts sh directly, on the same channels.
  const std::size_t resets = std::count(screen.output.begin(), screen.output.end(), '\x1b');
  terminals->reconnect(id);
  ASSERT_TRUE(eventually([&] { return screen.last_status().find(R"("shell":"sh","status":"Connected")") != std::string::npos; }));
  terminals->input(id, "echo again$((1+1))\r");
  ASSERT_TRUE(eventually([&] { return screen.has("again2"); }));
  terminals->close(id);
  ASSERT_TRUE(eventually([&] { return screen.last_status().find("Closed") != std::string::npos; })) << screen.last_status();
  std::lock_guard guard(screen.lock);
  EXPECT_EQ(screen.output.find("\x1b" "c", screen.output.find("again2")), std::string::npos) << resets;
}

// A page that takes each message only some time after it came: the sink says it is full after every
// message and makes room from another thread. The session must read nothing more from the shell
// meanwhile, and still lose or reorder nothing.
TEST_F(TerminalEngine, OutputWaitsForThePageToTakeWhatWasSentAndLosesNothing) {
  const std::string id = running("term-slow-page");
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    std::string output;
    bool owed = false;  // a message came since the last look at the room
    std::function<void()> room;
    int waits = 0;
    bool early = false;  // output came while the page had not made room
    bool over = false;
  };
  auto gate = std::make_shared<Gate>();
  TerminalSinks sinks{
      .output = [gate](std::string_view bytes) {
        std::lock_guard guard(gate->lock);
        if (gate->room) gate->early = true;
        gate->output.append(bytes);
        gate->owed = true;
      },
      .output_full = [gate](std::function<void()> room) {
        std::lock_guard guard(gate->lock);
        if (!gate->owed) return false;
        gate->owed = false;
        gate->room = std::move(room);
        ++gate->waits;
        gate->changed.notify_all();
        return true;
      },
      .status = [](const std::string&) {}};
  std::thread page([gate] {
    std::unique_lock guard(gate->lock);
    for (;;) {
      gate->changed.wait(guard, [&] { return gate->room || gate->over; });
      if (gate->over) return;
      guard.unlock();
      std::this_thread::yield();  // the session's chance to read on when it should not
      guard.lock();
      auto room = std::move(gate->room);
      gate->room = nullptr;
      guard.unlock();
      room();
      guard.lock();
    }
  });
  ASSERT_TRUE(terminals->open(id, 24, 80, sinks).opened);
  auto has = [&](const std::string& text) {
    std::lock_guard guard(gate->lock);
    return gate->output.find(text) != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return has("# "); }));
  terminals->input(id, "seq 1 100000; echo done-$((1+1))\r");
  const bool done = eventually([&] { return has("done-2"); });
  {
    std::lock_guard guard(gate->lock);
    gate->over = true;
    gate->changed.notify_all();
  }
  page.join();
  ASSERT_TRUE(done);
  std::lock_guard guard(gate->lock);
  EXPECT_FALSE(gate->early);
  EXPECT_GT(gate->waits, 10);
  // Every number once, in order, as the shell wrote them.
  std::size_t at = gate->output.find("\r\n1\r\n");
  ASSERT_NE(at, std::string::npos);
  at += 2;
  for (int n = 1; n <= 100000; ++n) {
    const std::string line = std::to_string(n) + "\r\n";
    ASSERT_EQ(gate->output.compare(at, line.size(), line), 0) << "at " << n;
    at += line.size();
  }
}

TEST_F(TerminalEngine, TheNinthContainerIsRefusedWithTheNamesOfTheLiveOnes) {
  std::vector<std::shared_ptr<Screen>> screens;
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(running("shell-" + std::to_string(8 - i)));
  for (int i = 0; i < 8; ++i) {
    screens.push_back(std::make_shared<Screen>());
    ASSERT_TRUE(terminals->open(ids[i], 24, 80, screens.back()->sinks()).opened) << i;
  }
  for (auto& s : screens)
    ASSERT_TRUE(eventually([&] { return s->last_status().find(R"("connected":true)") != std::string::npos; })) << s->last_status();
  auto ninth = std::make_shared<Screen>();
  auto refused = terminals->open(ids[8], 24, 80, ninth->sinks());
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(refused.runningNames, (std::vector<std::string>{"shell-1", "shell-2", "shell-3", "shell-4", "shell-5",
                                                             "shell-6", "shell-7", "shell-8"}));
  // Reopening a container that has a shell replaces it: the limit counts only the others.
  auto again = std::make_shared<Screen>();
  EXPECT_TRUE(terminals->open(ids[0], 24, 80, again->sinks()).opened);
  ASSERT_TRUE(eventually([&] { return screens[0]->last_status().find("Closed") != std::string::npos; }))
      << screens[0]->last_status() << standin->log();
  // A closed shell frees a place.
  terminals->close(ids[1]);
  ASSERT_TRUE(eventually([&] { return !terminals->find(ids[1])->is_live(); }));
  EXPECT_TRUE(terminals->open(ids[8], 24, 80, ninth->sinks()).opened);
  terminals->close_all();
}

}  // namespace
}  // namespace pemrow::terminal
