#include "app-windows/hub/stats_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>

#include "app-windows/hub/hub.h"
#include "app-windows/pipes/line_stream.h"
#include "core/json/json.h"
#include "core/runtime/runtime.h"

namespace pemrow {

namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

constexpr auto open_retry = 1s;

// Applies each tick as it is read, until the stream ends; how many lines came. It is raced only
// against the end of viewing and never finishes while the stream lasts, so a tick that was read is
// never thrown away as the losing side of a race (a window opening or closing beside another one
// wakes the other side without ending it).
Task<size_t> apply_ticks(Hub& hub, pipes::LineStream& stream) {
  size_t lines = 0;
  while (auto line = co_await stream.next_line()) {
    lines += 1;
    if (auto tick = json::read_text<StatsTick>(*line)) hub.apply_stats_tick(*tick);
  }
  co_return lines;
}

// Ends when the last window showing live data goes away.
Task<void> until_unseen(Watch<bool>& viewing, uint64_t seen) {
  for (;;) {
    co_await viewing.changed(seen);
    if (!viewing.read(seen)) co_return;
  }
}

}  // namespace

Task<void> stream_stats(std::shared_ptr<Hub> hub) {
  for (;;) {
    uint64_t seen = 0;
    if (!hub->viewing.read(seen)) {
      co_await hub->viewing.changed(seen);
      continue;
    }
    if (!hub->engine_ready()) {
      co_await (hub->wait_engine_ready() || hub->viewing.changed(seen));
      continue;
    }
    auto stream = co_await pipes::get_stream(hub->docker_pipe(), stats_target);
    if (!stream) {
      co_await hub->pause(open_retry);
      continue;
    }
    hub->following_stats = true;
    auto ended = co_await (apply_ticks(*hub, *stream) || until_unseen(hub->viewing, seen));
    hub->following_stats = false;
    // A stream that ends at once, having delivered nothing, is retried after the open pause.
    if (ended.index() == 0 && std::get<0>(ended) == 0) co_await hub->pause(open_retry);
  }
}

}  // namespace pemrow
