#include "link/child_run/child_run.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/child_streams.h"

namespace pemrow::runtime {
namespace {

namespace asio = boost::asio;
using platform::ChildStream;
using namespace asio::experimental::awaitable_operators;

// Reads a stream to its end; a read failure other than the end is the result.
Task<boost::system::error_code> read_all(ChildStream& stream, std::string& into) {
  boost::system::error_code ec;
  co_await asio::async_read(stream, asio::dynamic_buffer(into), asio::redirect_error(asio::use_awaitable, ec));
  // A Windows pipe whose writer has gone reports a broken pipe where a Unix one reports the end.
  co_return ec == asio::error::eof || ec == asio::error::broken_pipe ? boost::system::error_code() : ec;
}

Task<boost::system::error_code> write_all(std::optional<ChildStream>& stream, const std::string& input) {
  if (!stream) co_return boost::system::error_code();
  boost::system::error_code ec;
  co_await asio::async_write(*stream, asio::buffer(input), asio::redirect_error(asio::use_awaitable, ec));
  stream->close();
  // A child that exits without reading all of its input is not a failure of the run.
  co_return ec == asio::error::broken_pipe ? boost::system::error_code() : ec;
}

Task<boost::system::error_code> await_exit(platform::ChildExitWaiter& exit) {
  boost::system::error_code ec;
  co_await platform::async_wait_exit(exit, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

}  // namespace

Task<Result<ChildOutput>> run_child(platform::ChildSpec spec, std::optional<std::string> input) {
  spec.feed_stdin = input.has_value();
  spec.log_to.reset();  // both streams are read here
  auto started = platform::spawn_child(spec);
  if (!started) co_return fail(started.error());
  platform::ChildProcess child = std::move(*started);

  auto executor = co_await asio::this_coro::executor;
  ChildStream out(executor, child.stdout_pipe().release());
  ChildStream err(executor, child.stderr_pipe().release());
  platform::ChildExitWaiter exit = platform::exit_waiter(executor, child.exit_handle());
  std::optional<ChildStream> in;
  if (input) in.emplace(executor, child.stdin_pipe().release());

  std::string feed = input.value_or(std::string());
  ChildOutput output;
  auto [out_error, err_error, exit_error, in_error] =
      co_await (read_all(out, output.out) && read_all(err, output.err) && await_exit(exit) &&
                write_all(in, feed));
  for (auto ec : {out_error, err_error, exit_error, in_error})
    if (ec) co_return fail(system_error(ec.value(), ec.message()));
  auto status = child.wait();
  if (!status) co_return fail(status.error());
  output.exit = *status;
  co_return output;
}

}  // namespace pemrow::runtime
