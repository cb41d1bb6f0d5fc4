/*
 * Passes lines from a stream to a channel one at a time, reading the next only once the channel
 * took the last.
 */
#include "app-windows/hub/line_pump.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pemrow {

Task<PumpEnd> pump_lines(pipes::LineStream& stream, LineChannel& lines) {
  PumpEnd end;
  for (;;) {
    std::optional<std::string> line = co_await stream.next_line();
    if (!line) co_return end;
    end.lines += 1;
    boost::system::error_code ec;
    co_await lines.async_send(boost::system::error_code{}, std::move(*line),
                              boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // A closed channel ends the pump as well.
    if (ec) co_return end;
  }
}

}  // namespace pemrow
