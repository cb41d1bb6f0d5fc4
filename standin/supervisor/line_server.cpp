/*
 * Accepts connections on a pipe, reads one line from each and runs the session function on it,
 * every connection in a coroutine of its own. open starts the accept loop, which starts serve for
 * each accepted stream. The serving coroutine owns the stream while the server keeps only a weak
 * reference, enough for close to cut sessions still running. close does not wait for those
 * coroutines, and they use the server's members while they run, so the server has to outlive their
 * work.
 */
#include "standin/supervisor/line_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "standin/supervisor/peer_check.h"
#include "standin/supervisor/pipe_listener.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

enum class LineFailure { closed, too_long, too_slow };

asio::awaitable<std::variant<std::string, LineFailure>> read_first_line(Stream& stream) {
  std::string buffer;
  std::array<char, 512> chunk;
  while (true) {
    if (auto end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    // Checked only when no line feed was found, so it bounds the waiting buffer rather than the
    // line: with 4000 bytes held, a read of 512 that brings the line feed last still yields a line
    // of 4511.
    if (buffer.size() > max_request_line) co_return LineFailure::too_long;
    boost::system::error_code ec;
    std::size_t n = co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return LineFailure::closed;
    buffer.append(chunk.data(), n);
  }
}

asio::awaitable<std::variant<std::string, LineFailure>> read_first_line_in_time(Stream& stream) {
  // One timer covers the whole line, so a client that sends a byte now and then gains no extra
  // time.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(30));
  boost::system::error_code ec;
  // The operator flattens the line's variant into its own: the timer's win is the monostate.
  auto outcome = co_await (read_first_line(stream) || timer.async_wait(asio::redirect_error(use_awaitable, ec)));
  if (auto* line = std::get_if<std::string>(&outcome)) co_return std::move(*line);
  if (auto* failure = std::get_if<LineFailure>(&outcome)) co_return *failure;
  co_return LineFailure::too_slow;
}

}  // namespace

// What the peer sends meanwhile is read and dropped, since only a pending read notices the close.
// Closing the stream on this side fails the read and ends the wait too.
asio::awaitable<void> wait_until_peer_closes(Stream& stream) {
  std::array<char, 512> scratch;
  while (true) {
    boost::system::error_code ec;
    co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
  }
}

LineServer::LineServer(asio::any_io_executor executor, std::string pipe_path, LineSession session)
    : executor_(executor), pipe_path_(std::move(pipe_path)), session_(std::move(session)) {}

LineServer::~LineServer() { close(); }

Status LineServer::open() {
  auto acceptor = listen_shared(executor_, pipe_path_);
  if (!acceptor) return fail(acceptor.error());
  acceptor_ = std::move(*acceptor);
  // The loop gets its own share of the acceptor, which therefore lives as long as the loop does,
  // whatever becomes of the member.
  asio::co_spawn(executor_, accept_loop(acceptor_), asio::detached);
  return {};
}

void LineServer::close() {
  stop_listening(acceptor_, pipe_path_);
  for (auto& weak : streams_) {
    if (auto stream = weak.lock()) {
      boost::system::error_code ignored;
      stream->close(ignored);
    }
  }
  streams_.clear();
}

asio::awaitable<void> LineServer::accept_loop(std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor) {
  while (acceptor->is_open()) {
    auto stream = std::make_shared<Stream>(executor_);
    boost::system::error_code ec;
    co_await acceptor->async_accept(*stream, asio::redirect_error(use_awaitable, ec));
    // A closed acceptor ends the loop; other errors cost only the one connection.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) continue;
    // Checked before a byte is read, so another user's connection never reaches a session.
    if (!peer_is_current_user(*stream)) {
      stream->close(ec);
      continue;
    }
    // Finished sessions leave expired entries behind; clearing them at each accept keeps the list
    // from growing with every connection served.
    std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
    streams_.push_back(stream);
    asio::co_spawn(executor_, serve(stream), asio::detached);
  }
}

asio::awaitable<void> LineServer::serve(std::shared_ptr<Stream> stream) {
  auto line = co_await read_first_line_in_time(*stream);
  boost::system::error_code ignored;
  if (auto* text = std::get_if<std::string>(&line)) {
    co_await session_(*stream, std::move(*text));
  } else if (std::get<LineFailure>(line) == LineFailure::too_long) {
    // Only a line that is too long gets an answer. A client that closed or was too slow just has
    // its stream closed below.
    co_await refuse_and_close(*stream, R"({"v":1,"id":null,"ok":false,"error":{"code":"bad_request","message":"request line too long"}})" "\n");
  }
  stream->close(ignored);
}

}  // namespace pemrow::standin
