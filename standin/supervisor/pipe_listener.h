#pragma once
// The listening end of one of the supervisor's pipes, shared by the servers that answer on them.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/error/error.h"
#include "link/pipes/pipe_server.h"

namespace pemrow::standin {

using SharedAcceptor = std::shared_ptr<pipes::PipeAcceptor>;

// Listens on the pipe. The acceptor is shared with the accept loop the caller starts on it, which
// ends when the acceptor closes.
Result<SharedAcceptor> listen_shared(boost::asio::any_io_executor executor, const std::string& pipe_path);

// Closes the listening end and removes its socket: the pipe is gone for its clients at once, so an
// open finds nothing rather than a refusal.
void stop_listening(SharedAcceptor& acceptor, const std::string& pipe_path);

}  // namespace pemrow::standin
