/*
 * Opens a pipe's acceptor and takes it down again. Stopping resets the caller's pointer, so a
 * second stop does nothing.
 */
#include "standin/supervisor/pipe_listener.h"

#include <filesystem>
#include <system_error>

#include "platform/pipe.h"

namespace pemrow::standin {

Result<SharedAcceptor> listen_shared(boost::asio::any_io_executor executor, const std::string& pipe_path) {
  auto acceptor = pipes::listen_pipe(executor, pipe_path);
  if (!acceptor) return fail(acceptor.error());
  return std::make_shared<pipes::PipeAcceptor>(std::move(*acceptor));
}

void stop_listening(SharedAcceptor& acceptor, const std::string& pipe_path) {
  if (!acceptor) return;
  boost::system::error_code ignored;
  acceptor->close(ignored);
  acceptor.reset();
  // Closing a Unix socket leaves its file behind, so the file is removed separately; a failed
  // removal is ignored.
  if (auto socket = platform::pipe_socket_path(pipe_path, false)) {
    std::error_code ec;
    std::filesystem::remove(*socket, ec);
  }
}

}  // namespace pemrow::standin
