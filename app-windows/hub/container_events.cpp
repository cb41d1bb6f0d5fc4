#include "app-windows/hub/container_events.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "app-windows/hub/hub.h"
#include "app-windows/bench/bench_mark.h"
#include "app-windows/hub/line_pump.h"
#include "app-windows/pipes/get_json.h"
#include "app-windows/pipes/line_stream.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"

namespace pemrow {

namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

constexpr auto open_retry = 500ms;

// Refreshes on every line and every refresh signal, until cancelled by the end of the stream.
Task<void> follow(std::shared_ptr<Hub> hub, LineChannel& lines) {
  for (;;) {
    co_await (lines.async_receive(boost::asio::use_awaitable) || hub->refresh.wait());
    // A failed list leaves the previous one on show; the next line or signal fetches it again.
    (void)co_await refresh_containers(*hub);
    runtime::spawn_on(hub->executor(), refresh_inspector(hub));
  }
}

}  // namespace

Task<Status> refresh_containers(Hub& hub) {
  auto list = co_await pipes::get_json<std::vector<ContainerSummary>>(hub.docker_pipe(), "/containers/json?all=1");
  if (!list) co_return fail(list.error());
  ContainerMap map;
  for (const ContainerSummary& summary : *list) map.insert_or_assign(summary.id, container_from_summary(summary));
  hub.set_containers(std::move(map));
  bench::bench_mark(bench::Milestone::first_list);
  co_return Status{};
}

Task<void> refresh_inspector(std::shared_ptr<Hub> hub) {
  std::optional<std::string> id = hub->selection();
  if (!id) co_return;
  auto doc = co_await pipes::get_json<nlohmann::json>(hub->docker_pipe(), "/containers/" + text::percent_encode(*id) + "/json");
  // A failed inspect leaves the previous document on show; the next refresh asks again.
  if (doc) hub->set_inspect(std::move(*doc), *id);
}

Task<void> stream_container_events(std::shared_ptr<Hub> hub) {
  for (;;) {
    if (!hub->engine_ready()) {
      hub->clear_containers();
      co_await hub->wait_engine_ready();
      continue;
    }
    auto stream = co_await pipes::get_stream(hub->docker_pipe(), container_events_target);
    if (!stream) {
      co_await hub->pause(open_retry);
      continue;
    }
    // A failed first list leaves the previous one on show until the first line or signal.
    (void)co_await refresh_containers(*hub);
    LineChannel lines(co_await boost::asio::this_coro::executor, 16);
    auto ended = co_await (pump_lines(*stream, lines) || follow(hub, lines));
    // An engine that ends the stream at once would otherwise cost a list fetch in a tight spin.
    if (ended.index() == 0 && std::get<0>(ended).lines == 0) co_await hub->pause(open_retry);
  }
}

}  // namespace pemrow
