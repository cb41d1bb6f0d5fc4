// A notification raced against another operation in `a || b`, on a loop of its own so that every
// interleaving of the race, the notification and the loser's clean-up is driven turn by turn.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>

#include "app-windows/hub/wake.h"

namespace pemrow {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// Done after `turns` turns of the loop, like a read whose bytes are already waiting.
Task<void> rival(int turns) {
  for (int i = 0; i < turns; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Runs `work` on the loop after `turns` turns.
void after_turns(asio::io_context& io, int turns, std::function<void()> work) {
  asio::post(io, [&io, turns, work] { turns == 0 ? work() : after_turns(io, turns - 1, work); });
}

// How many of a race `rival(race_turns) || wait()` and the next wait (raced against a rival that
// ends long after the notification) were woken.
int wakes_around_a_race(int race_turns, const std::function<void(asio::io_context&, Notify&)>& give) {
  asio::io_context io;
  Notify notify(io.get_executor());
  int wakes = 0;
  give(io, notify);
  asio::co_spawn(io, [&]() -> Task<void> {
    auto first = co_await (rival(race_turns) || notify.wait());
    wakes += static_cast<int>(first.index());
    auto next = co_await (rival(64) || notify.wait());
    wakes += static_cast<int>(next.index());
  }, asio::detached);
  io.run();
  return wakes;
}

// Given while the race runs, in the turn it is decided, or while its losing wait is being wound
// down: the race's wait or the next one wakes, once.
TEST(Wake, ANotifyGivenAfterAWaitLostARaceWakesTheNextWait) {
  for (int race_turns = 0; race_turns <= 3; ++race_turns)
    for (int notify_turn = 0; notify_turn <= 10; ++notify_turn)
      EXPECT_EQ(wakes_around_a_race(race_turns, [&](asio::io_context& io, Notify& notify) {
                  after_turns(io, notify_turn, [&notify] { notify.notify(); });
                }), 1)
          << "rival done after " << race_turns << " turns, notified after " << notify_turn;
}

// Stored before the race: a wait that takes it in the same turn as its rival ends must not take
// it with it when the rival's result is the one kept.
TEST(Wake, ANotifyThatLosesARaceKeepsItsPermit) {
  for (int race_turns = 0; race_turns <= 3; ++race_turns)
    EXPECT_EQ(wakes_around_a_race(race_turns, [](asio::io_context&, Notify& notify) { notify.notify(); }), 1)
        << "rival done after " << race_turns << " turns";
}

// Used as a lock: each permit wakes one waiter of several, and a permit nobody takes stays.
TEST(Wake, EachPermitWakesOneOfSeveralWaiters) {
  asio::io_context io;
  Notify notify(io.get_executor());
  int woken = 0;
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, [&]() -> Task<void> {
      auto woke = co_await (rival(64) || notify.wait());
      woken += static_cast<int>(woke.index());
    }, asio::detached);
  after_turns(io, 2, [&] { notify.notify(); });
  after_turns(io, 5, [&] { notify.notify(); });
  io.run();
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace pemrow
