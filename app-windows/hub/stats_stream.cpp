#include "app-windows/hub/stats_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "app-windows/hub/hub.h"
#include "app-windows/hub/line_pump.h"
#include "app-windows/pipes/line_stream.h"
#include "core/json/json.h"
#include "core/runtime/runtime.h"

namespace pemrow {

namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

constexpr auto open_retry = 1s;

// Applies ticks until the last window showing live data goes away.
Task<void> follow(Hub& hub, LineChannel& lines, uint64_t seen) {
  for (;;) {
    auto next = co_await (lines.async_receive(boost::asio::use_awaitable) || hub.viewing.changed(seen));
    if (next.index() == 0) {
      if (auto tick = json::read_text<StatsTick>(std::get<0>(next))) hub.apply_stats_tick(*tick);
      continue;
    }
    if (!hub.viewing.read(seen)) co_return;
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
    LineChannel lines(co_await boost::asio::this_coro::executor, 4);
    hub->following_stats = true;
    auto ended = co_await (pump_lines(*stream, lines) || follow(*hub, lines, seen));
    hub->following_stats = false;
    // A stream that ends at once, having delivered nothing, is retried after the open pause.
    if (ended.index() == 0 && std::get<0>(ended).lines == 0) co_await hub->pause(open_retry);
  }
}

}  // namespace pemrow
