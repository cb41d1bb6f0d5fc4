#pragma once
// The serving end of a pipe, for the stand-in supervisor and for tests that play a server.

#include <boost/asio/local/stream_protocol.hpp>
#include <string_view>

#include "core/error/error.h"
#include "core/runtime/task.h"
#include "link/pipes/connect_pipe.h"

namespace pemrow::pipes {

using PipeAcceptor = boost::asio::local::stream_protocol::acceptor;

// Listens on the pipe of that path; accepted connections are PipeStreams.
Result<PipeAcceptor> listen_pipe(Executor executor, std::string_view pipe_path, int backlog = 64);

}  // namespace pemrow::pipes
