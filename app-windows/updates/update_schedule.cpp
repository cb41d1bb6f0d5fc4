/*
 * Decides when an automatic check is due and runs the loop that waits for it. Each pass reads the
 * status and the saved settings afresh, then checks, sleeps until the due time or sleeps until
 * woken, so whatever changes them has to send the wake signal to be noticed early.
 */
#include "app-windows/updates/update_schedule.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace pemrow::updates {

std::optional<json::DateTime> next_due(const UpdateStatus& status, const Saved& saved, bool has_feed, bool first,
                                       json::DateTime now) {
  if (!status.scheduled() || !saved.automatic_checks || !has_feed) return std::nullopt;
  if (first || !saved.last_attempt) return now;
  // A date at the end of the range cannot move on by a day: it is simply not due yet.
  const json::DateTime last = *saved.last_attempt;
  const json::DateTime due =
      last > json::DateTime::max() - check_interval ? json::DateTime::max() : last + check_interval;
  // An overdue check is due now: after an attempt 30 hours ago, `due` lies 6 hours back.
  return std::max(now, due);
}

Task<void> schedule_update_checks(std::shared_ptr<Updates> updates, ScheduleClock clock,
                                  std::function<Task<void>()> check) {
  bool first = true;
  for (;;) {
    auto due = next_due(updates->status(), updates->saved(), updates->config().feed.has_value(), first, clock.now());
    // Cleared even when nothing was due, so automatic checks switched on later follow the last
    // attempt.
    first = false;
    if (!due) {
      if (!co_await clock.wait(std::nullopt)) co_return;
      continue;
    }
    const json::DateTime now = clock.now();
    if (*due <= now) {
      // The check has to record its attempt, or the next pass finds it due again without a pause.
      co_await check();
      continue;
    }
    // A check due in 20 hours sleeps 6, 6, 6 and 2 hours, comparing with the clock again each
    // time.
    if (!co_await clock.wait(std::min<Duration>(*due - now, longest_sleep))) co_return;
  }
}

ScheduleClock system_schedule_clock(std::shared_ptr<Updates> updates) {
  return ScheduleClock{
      .now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); },
      .wait = [updates](std::optional<Duration> limit) -> Task<bool> {
        if (!limit) {
          co_await updates->wait_for_wake();
          co_return true;
        }
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(*limit));
        // Whichever ends first cancels the other.
        co_await (updates->wait_for_wake() || timer.async_wait(boost::asio::use_awaitable));
        co_return true;
      },
  };
}

}  // namespace pemrow::updates
