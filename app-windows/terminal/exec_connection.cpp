#include "app-windows/terminal/exec_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/upgrade.h"
#include "core/text/percent_encode.h"

namespace pemrow::terminal {

namespace asio = boost::asio;

namespace {

constexpr std::size_t read_buffer_size = 65536;

nlohmann::json create_body(const std::string& shell, Size size) {
  return nlohmann::json{{"AttachStderr", true},
                        {"AttachStdin", true},
                        {"AttachStdout", true},
                        {"Cmd", nlohmann::json::array({shell})},
                        {"ConsoleSize", nlohmann::json::array({size.rows, size.cols})},
                        {"Env", nlohmann::json::array({"TERM=xterm-256color"})},
                        {"Tty", true}};
}

nlohmann::json start_body(Size size) {
  return nlohmann::json{{"ConsoleSize", nlohmann::json::array({size.rows, size.cols})}, {"Detach", false}, {"Tty", true}};
}

// What the three tasks of one connection share: the stream, and the end of the connection.
struct Pump {
  explicit Pump(pipes::PipeStream stream, Executor executor)
      : stream(std::move(stream)), ended(executor), room(std::move(executor)) {}
  pipes::PipeStream stream;
  Notify ended;       // either direction ended
  Notify room;        // the page has taken output, or the connection is over
  bool over = false;  // the attempt has closed the connection (the tasks share one loop)
};

// The shell's bytes to the page, one message a read, until the stream ends or fails. While the page
// has not taken enough of what was sent, nothing more is read: the shell then waits on its terminal
// instead of its output piling up here.
Task<void> read_output(std::shared_ptr<Pump> pump, std::shared_ptr<Terminal> terminal) {
  std::vector<char> buffer(read_buffer_size);
  const auto& sinks = terminal->sinks;
  for (;;) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await pump->stream.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0 && !pump->over && sinks.output) sinks.output(std::string_view(buffer.data(), n));
    if (ec || n == 0 || pump->over) break;
    while (!pump->over && sinks.output_full && sinks.output_full([pump] { pump->room.notify(); }))
      co_await pump->room.wait();
  }
  pump->ended.notify();
}

// The page's keystrokes to the shell, each message whole and in order, until the stop signal has
// been seen and the queue drained, or a write fails. A stop always comes with a wake of the queue.
Task<void> write_input(std::shared_ptr<Pump> pump, std::shared_ptr<Terminal> terminal, std::shared_ptr<InputQueue> input) {
  for (;;) {
    const bool stopping = terminal->stop.get();
    bool failed = false;
    while (auto message = input->try_pop()) {
      if (pump->over) co_return;
      boost::system::error_code ec;
      const std::size_t n =
          co_await asio::async_write(pump->stream, asio::buffer(*message), asio::redirect_error(asio::use_awaitable, ec));
      // While stopping, a failed message is dropped and the rest still go.
      if ((ec || n == 0) && !stopping) failed = true;
      if (failed) break;
    }
    if (failed || stopping || pump->over) break;
    co_await input->wait();
  }
  pump->ended.notify();
}

}  // namespace

Task<void> sync_terminal_size(std::shared_ptr<Terminal> terminal, std::string exec_id, Size sent,
                              std::shared_ptr<bool> over) {
  const std::string path_prefix = "/exec/" + text::percent_encode(exec_id) + "/resize?h=";
  while (!*over) {
    std::uint64_t seen = 0;
    const Size now = terminal->size.read(seen);
    if (now != sent) {
      auto done = co_await pipes::send(terminal->pipe, "POST",
                                       path_prefix + std::to_string(now.rows) + "&w=" + std::to_string(now.cols));
      if (done) sent = now;
    }
    if (*over) break;
    co_await terminal->size.changed(seen);
  }
}

Task<TerminalEnd> run_exec_connection(std::shared_ptr<Terminal> terminal, std::string shell_path) {
  {
    std::lock_guard guard(terminal->lock);
    if (terminal->state.closed) co_return Closed{};
  }
  terminal->begin_attempt();
  const Size first = terminal->size.get();
  auto created = co_await pipes::post_json<nlohmann::json>(
      terminal->pipe, "/containers/" + text::percent_encode(terminal->id) + "/exec", create_body(shell_path, first));
  if (!created) co_return Failed{short_text(created.error())};
  std::string exec_id;
  if (auto id = created->find("Id"); created->is_object() && id != created->end() && id->is_string())
    exec_id = id->get<std::string>();
  const Size start = terminal->size.get();
  auto upgraded = co_await pipes::upgrade(terminal->pipe, "/exec/" + text::percent_encode(exec_id) + "/start", start_body(start));
  if (!upgraded) co_return Failed{short_text(upgraded.error())};

  auto input = std::make_shared<InputQueue>(co_await asio::this_coro::executor);
  terminal->set_connected(input, shell_path);
  if (!upgraded->early.empty() && terminal->sinks.output) terminal->sinks.output(upgraded->early);
  // Whichever direction ends first ends the connection; the size task lives exactly as long.
  const Executor executor = co_await asio::this_coro::executor;
  auto pump = std::make_shared<Pump>(std::move(upgraded->stream), executor);
  auto sizes = std::make_shared<bool>(false);
  asio::co_spawn(executor, read_output(pump, terminal), asio::detached);
  asio::co_spawn(executor, write_input(pump, terminal, input), asio::detached);
  asio::co_spawn(executor, sync_terminal_size(terminal, exec_id, start, sizes), asio::detached);
  co_await pump->ended.wait();
  pump->over = true;
  pump->room.notify();
  *sizes = true;
  boost::system::error_code ignored;
  pump->stream.cancel(ignored);
  pump->stream.close(ignored);
  input->wake();
  terminal->size.send(terminal->size.get());

  bool closed = false, typed_line = false;
  {
    std::lock_guard guard(terminal->lock);
    terminal->state.input.reset();
    closed = terminal->state.closed;
    typed_line = terminal->state.typed_line;
  }
  auto inspected = co_await pipes::get_json<nlohmann::json>(terminal->pipe, "/exec/" + text::percent_encode(exec_id) + "/json");
  co_return exec_state_from_inspect(inspected, closed, typed_line);
}

}  // namespace pemrow::terminal
