#pragma once
// The docker pipe: the engine's Docker Engine API, passed through byte for byte (chunked
// streams and upgraded connections included), with the replies that the engine words unlike a
// Docker engine brought into the Docker form, and the supervisor's own /pemrow/ endpoints.
//
// The pipe exists only while the engine's API is usable: callers find it absent while the
// machine is stopped, starting, stopping or failed, which they report as the supervisor's
// services not running. Closing it ends every connection it carries.

#include <list>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "core/error/error.h"
#include "standin/supervisor/http_head.h"
#include "standin/supervisor/supervisor_context.h"

namespace pemrow::standin {

class DockerPipe {
 public:
  DockerPipe(boost::asio::any_io_executor executor, std::string pipe_path, SupervisorContext& context);
  ~DockerPipe();

  Status open();
  void close();
  bool is_open() const { return acceptor_ != nullptr; }
  std::size_t connection_count() const { return connections_.size(); }

  struct Connection {
    explicit Connection(boost::asio::any_io_executor executor) : client(executor), engine(executor) {}
    Stream client;
    Stream engine;
    void close();
  };

 private:
  boost::asio::awaitable<void> accept_loop(std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor);
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);

  boost::asio::any_io_executor executor_;
  std::string pipe_path_;
  SupervisorContext& context_;
  std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor_;
  std::list<std::weak_ptr<Connection>> connections_;
};

}  // namespace pemrow::standin
