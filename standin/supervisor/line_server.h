#pragma once
// A pipe whose clients talk in JSON lines (the control pipe and the supervisor's own command
// pipe): accepts connections of the supervisor's user and hands each, with its first line, to a
// session function.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "core/error/error.h"
#include "standin/supervisor/http_head.h"

namespace pemrow::standin {

inline constexpr std::size_t max_request_line = 4096;

// The session gets the stream and the first line (without its line feed); the stream is closed
// when the session returns.
using LineSession = std::function<boost::asio::awaitable<void>(Stream&, std::string)>;

class LineServer {
 public:
  LineServer(boost::asio::any_io_executor executor, std::string pipe_path, LineSession session);
  ~LineServer();
  Status open();
  void close();

 private:
  boost::asio::awaitable<void> accept_loop(std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor);
  boost::asio::awaitable<void> serve(std::shared_ptr<Stream> stream);

  boost::asio::any_io_executor executor_;
  std::string pipe_path_;
  LineSession session_;
  std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor_;
  std::vector<std::weak_ptr<Stream>> streams_;
};

// Waits until the peer closes its end (or the stream fails).
boost::asio::awaitable<void> wait_until_peer_closes(Stream& stream);

}  // namespace pemrow::standin
