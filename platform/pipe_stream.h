#pragma once
// A connected pipe as the runtime's I/O sees it: a Unix stream socket here, an overlapped pipe
// handle on Windows. Reads and writes are awaited on the runtime either way.

#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/local/stream_protocol.hpp>
#endif

#include "platform/handle.h"

namespace pemrow::platform {

#ifdef _WIN32
using PipeStream = boost::asio::windows::stream_handle;
#else
using PipeStream = boost::asio::local::stream_protocol::socket;
#endif

// Hands an open pipe end to the runtime, which owns it from then on.
template <class Executor>
PipeStream adopt_pipe_stream(const Executor& executor, OwnedHandle handle) {
#ifdef _WIN32
  return PipeStream(executor, handle.release());
#else
  return PipeStream(executor, boost::asio::local::stream_protocol(), handle.release());
#endif
}

}  // namespace pemrow::platform
