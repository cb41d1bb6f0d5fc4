#pragma once
// A task of the runtime that needs an answer only the main thread can give (a yes/no box, a file
// dialog) posts the question and awaits the answer; no runtime thread ever blocks on the main
// thread. `start` runs on the main thread and calls `done` once, then or later (for example from a
// dialog's response signal); the awaiting task resumes on its own executor.
//
//   bool yes = co_await shell::await_main<bool>([](auto done) { ... done(true); }, asio::use_awaitable);

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>
#include <utility>

#include "platform/shell/main_thread.h"

namespace pemrow::shell {

template <class T, class Token>
auto await_main(std::function<void(std::function<void(T)>)> start, Token&& token) {
  return boost::asio::async_initiate<Token, void(T)>(
      [start = std::move(start)](auto handler) mutable {
        using Handler = decltype(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        auto held = std::make_shared<Handler>(std::move(handler));
        post_to_main([start = std::move(start), held, executor]() mutable {
          auto answered = std::make_shared<bool>(false);
          start([held, executor, answered](T value) {
            if (std::exchange(*answered, true)) return;  // one answer only
            boost::asio::post(executor, [held, value = std::move(value)]() mutable {
              (*held)(std::move(value));
            });
          });
        });
      },
      token);
}

}  // namespace pemrow::shell
