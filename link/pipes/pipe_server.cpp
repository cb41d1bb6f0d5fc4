/*
 * Wraps a listening pipe made by the platform layer in an asio acceptor, which takes over the
 * released handle; creation errors are passed on.
 */
#include "link/pipes/pipe_server.h"

#include "platform/pipe.h"

namespace pemrow::pipes {

Result<PipeAcceptor> listen_pipe(Executor executor, std::string_view pipe_path, int backlog) {
  auto server = platform::create_pipe_server(pipe_path, backlog);
  if (!server) return fail(server.error());
  return PipeAcceptor(executor, boost::asio::local::stream_protocol(), server->release());
}

}  // namespace pemrow::pipes
