#pragma once
// Moves the lines of a streamed reply into a channel, so that a loop can wait for "the next line or
// something else" without ever abandoning a read half-way.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <optional>
#include <string>

#include "app-windows/pipes/line_stream.h"
#include "core/runtime/task.h"

namespace pemrow {

using LineChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

struct PumpEnd {
  size_t lines = 0;  // lines delivered before the stream ended
};

// Reads lines until the stream ends (or breaks) and sends each into `lines`.
Task<PumpEnd> pump_lines(pipes::LineStream& stream, LineChannel& lines);

}  // namespace pemrow
