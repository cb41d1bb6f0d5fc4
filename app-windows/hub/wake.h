#pragma once
// How the hub's loops wake each other: a notification that stores at most one permit, and a watch
// that holds a value and wakes its waiters on a send. Both may be used from any thread; waits are
// safe to cancel (they can lose a race in `a || b` without losing a permit or a send).

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "core/runtime/task.h"

namespace pemrow {

using WakeChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// A signal given while nobody waits is kept (one at most) for the next wait.
//
// In `a || b` the result of a branch that finishes second is thrown away, and a branch's end
// reaches the race a turn of the loop after its body returns unless its body was just resumed. So
// the permit is a flag, not a message in a channel (an abandoned receive would take it away), and
// a wait takes it only in a turn where it has just been resumed and is not cancelled: then nothing
// can come between taking it and the race seeing this branch win. Each wait has a channel of its
// own that only wakes it to look.
class Notify {
 public:
  // The waits' channels are made on `executor`.
  explicit Notify(Executor executor) : executor_(std::move(executor)) {}

  void notify() {
    std::lock_guard lock(mutex_);
    permit_ = true;
    for (const auto& waiter : waiters_) waiter->try_send(boost::system::error_code{});
  }

  // Ends with operation_aborted, the permit left in place, when cancelled.
  Task<void> wait() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    auto here = co_await boost::asio::this_coro::executor;
    auto channel = std::make_shared<WakeChannel>(executor_, 1);
    struct Leave {
      Notify* notify;
      std::shared_ptr<WakeChannel> channel;
      ~Leave() {
        std::lock_guard lock(notify->mutex_);
        notify->waiters_.erase(channel);
      }
    } leave{this, channel};
    for (;;) {
      bool ready = false;
      {
        std::lock_guard lock(mutex_);
        ready = permit_;
        if (!ready) waiters_.insert(channel);
      }
      boost::system::error_code ignored;  // a cancelled receive: the check below ends the wait
      if (ready)
        co_await boost::asio::post(here, boost::asio::use_awaitable);
      else
        co_await channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
      std::lock_guard lock(mutex_);
      if (state.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
      if (permit_) {
        permit_ = false;
        co_return;
      }
    }
  }

 private:
  Executor executor_;
  std::mutex mutex_;
  bool permit_ = false;
  std::set<std::shared_ptr<WakeChannel>> waiters_;
};

// A value with a version that every counted send bumps. Waiters remember the version they saw and
// wait until it moves on.
template <class T>
class Watch {
 public:
  explicit Watch(T initial) : value_(std::move(initial)) {}

  // The current value; `seen` becomes its version.
  T read(uint64_t& seen) const {
    std::lock_guard lock(mutex_);
    seen = version_;
    return value_;
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Every send wakes the waiters, also with the same value.
  void send(T value) { store(std::move(value), true); }
  // Wakes the waiters only when the value changes.
  void send_if_changed(T value) { store(std::move(value), false); }

  // Completes once the version differs from `seen`.
  Task<void> changed(uint64_t seen) {
    auto channel = std::make_shared<WakeChannel>(co_await boost::asio::this_coro::executor, 1);
    {
      std::lock_guard lock(mutex_);
      if (version_ != seen) co_return;
      waiters_.insert(channel);
    }
    struct Leave {
      Watch* watch;
      std::shared_ptr<WakeChannel> channel;
      ~Leave() {
        std::lock_guard lock(watch->mutex_);
        watch->waiters_.erase(channel);
      }
    } leave{this, channel};
    co_await channel->async_receive(boost::asio::use_awaitable);
  }

 private:
  void store(T value, bool always) {
    std::lock_guard lock(mutex_);
    if (!always && value == value_) return;
    value_ = std::move(value);
    version_ += 1;
    for (const auto& waiter : waiters_) waiter->try_send(boost::system::error_code{});
  }

  mutable std::mutex mutex_;
  T value_;
  uint64_t version_ = 0;
  std::set<std::shared_ptr<WakeChannel>> waiters_;
};

}  // namespace pemrow
