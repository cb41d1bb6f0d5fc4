#include "link/pipes/connect_pipe.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>

#include "platform/pipe.h"

namespace pemrow::pipes {

Task<OpenOutcome> connect_pipe(std::string_view pipe_path_view, std::chrono::steady_clock::duration timeout) {
  std::string pipe_path(pipe_path_view);  // the caller's text may not outlive the first await
  auto executor = co_await boost::asio::this_coro::executor;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    platform::PipeOpenAttempt attempt = platform::try_open_pipe(pipe_path);
    switch (attempt.kind) {
      case platform::PipeOpenKind::connected: {
        // Checked on every open, before anything is written: the user is read again each time.
        if (auto same_user = platform::ensure_pipe_server_is_current_user(attempt.handle.get()); !same_user)
          co_return OpenOutcome{.kind = OpenKind::failed, .error = same_user.error()};
        OpenOutcome outcome{.kind = OpenKind::connected};
        outcome.pipe.emplace(platform::adopt_pipe_stream(executor, std::move(attempt.handle)));
        co_return outcome;
      }
      case platform::PipeOpenKind::not_found:
        co_return OpenOutcome{.kind = OpenKind::not_found};
      case platform::PipeOpenKind::busy:
        if (std::chrono::steady_clock::now() < deadline) {
          boost::asio::steady_timer timer(executor, busy_retry_interval);
          boost::system::error_code ec;
          co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
          // Given up on by the caller while waiting: a failure like any other, not an exception.
          if (ec) co_return OpenOutcome{.kind = OpenKind::failed, .error = system_error(ec.value(), ec.message())};
          continue;
        }
        co_return OpenOutcome{.kind = OpenKind::failed, .error = attempt.error};
      case platform::PipeOpenKind::failed:
        co_return OpenOutcome{.kind = OpenKind::failed, .error = attempt.error};
    }
  }
}

}  // namespace pemrow::pipes
