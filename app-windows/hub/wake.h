#pragma once
// How the hub's loops wake each other: a notification that stores at most one permit, and a watch
// that holds a value and wakes its waiters on a send. Both may be used from any thread; waits are
// safe to cancel (they can lose a race in `a || b` without losing a permit or a send).

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "core/runtime/task.h"

namespace pemrow {

using WakeChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// A signal given while nobody waits is kept (one at most) for the next wait.
class Notify {
 public:
  explicit Notify(Executor executor) : channel_(executor, 1) {}
  void notify() { channel_.try_send(boost::system::error_code{}); }
  Task<void> wait() { co_await channel_.async_receive(boost::asio::use_awaitable); }

 private:
  WakeChannel channel_;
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
