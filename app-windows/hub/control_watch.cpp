/*
 * Keeps the hub's machine state in step with the supervisor by looping over connection attempts.
 * Each attempt opens the control pipe, sends one request, then splits what arrives into lines and
 * stores each readable state in the hub. A stream that closes in good order is followed by a new
 * attempt; any other outcome stores a state read through the command line tool and pauses first.
 */
#include "app-windows/hub/control_watch.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "app-windows/hub/hub.h"
#include "app-windows/hub/watch_line_reader.h"
#include "app-windows/pipes/open_pipe.h"
#include "app-windows/pipes/run_cli.h"
#include "core/json/json.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "link/pipes/pipe_name.h"

namespace pemrow {

namespace {

using namespace std::chrono_literals;
constexpr std::string_view watch_request = "{\"v\":1,\"id\":1,\"cmd\":\"watch\"}\n";
constexpr auto retry_pause = 500ms;

enum class WatchEnd { ended, absent, failed };

// Starts as failed, so a return that sets nothing counts as a failure; only the absent pipe and
// the orderly end change it.
struct Attempt {
  WatchEnd end = WatchEnd::failed;
  size_t lines = 0;  // lines received, whatever they held
};

// Applies one line; false when the line refuses the watch.
bool apply_line(Hub& hub, const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed) return true;  // not JSON: skipped
  if (parsed->is_object()) {
    // Only an explicit false refuses the watch: {"ok":true}, or an object with no ok, goes on to
    // the state below.
    auto ok = parsed->find("ok");
    if (ok != parsed->end() && ok->is_boolean() && !ok->get<bool>()) return false;
  }
  nlohmann::json state = parsed->is_object() && parsed->contains("state") ? (*parsed)["state"] : nlohmann::json();
  auto vm = json::read_value<VmState>(state);
  if (vm) hub.set_vm_state(std::move(*vm));
  return true;
}

Task<Attempt> watch_once(Hub& hub) {
  Attempt attempt;
  std::string path = pipes::pipe_path(hub.data_root(), pipes::control_pipe);
  pipes::OpenOutcome open = co_await pipes::open_pipe(path);
  if (open.kind == pipes::OpenKind::not_found) {
    attempt.end = WatchEnd::absent;
    co_return attempt;
  }
  if (open.kind != pipes::OpenKind::connected) co_return attempt;
  pipes::PipeStream& pipe = *open.pipe;

  boost::system::error_code ec;
  co_await boost::asio::async_write(pipe, boost::asio::buffer(watch_request),
                                    boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  if (ec) co_return attempt;

  WatchLineReader reader;
  std::array<char, WatchLineReader::buffer_size> buffer;
  for (;;) {
    // Lines already buffered are used up before the next read; an empty result means more bytes
    // are needed, an error ends the attempt as failed.
    auto line = reader.next();
    if (!line) co_return attempt;
    if (*line) {
      attempt.lines += 1;
      if (!apply_line(hub, **line)) co_return attempt;
      continue;
    }
    size_t n = co_await pipe.async_read_some(boost::asio::buffer(buffer),
                                             boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // End of stream must be tested before other errors, or an orderly close would take the failed
    // return below and set off the fallback.
    if (ec == boost::asio::error::eof) {
      auto last = reader.finish();
      if (!last) co_return attempt;
      if (*last) {
        attempt.lines += 1;
        if (!apply_line(hub, **last)) co_return attempt;
      }
      attempt.end = WatchEnd::ended;
      co_return attempt;
    }
    if (ec) co_return attempt;
    reader.feed(std::string_view(buffer.data(), n));
  }
}

Task<VmState> fallback_state(Hub& hub) {
  VmState vm;
  // (A named list: g++ 12 mishandles a braced list inside co_await.)
  std::vector<std::string> args{"status", "--json"};
  auto out = co_await pipes::run_cli(hub.data_root(), std::move(args));
  if (out) {
    if (auto read = json::read_text<VmState>(*out)) vm = std::move(*read);
  }
  // The tool may report a running machine, but with api_ready off Hub::engine_ready stays false
  // until the stream says otherwise.
  vm.live = false;
  vm.api_ready = false;
  co_return vm;
}

}  // namespace

Task<void> watch_control_pipe(std::shared_ptr<Hub> hub) {
  for (;;) {
    Attempt attempt = co_await watch_once(*hub);
    if (attempt.end == WatchEnd::ended) {
      // A supervisor that closes the stream at once would otherwise be reconnected to in a spin.
      if (attempt.lines == 0) co_await hub->pause(retry_pause);
      continue;
    }
    hub->set_vm_state(co_await fallback_state(*hub));
    co_await hub->pause(retry_pause);
  }
}

}  // namespace pemrow
