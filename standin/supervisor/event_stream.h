#pragma once
// GET /events on the docker pipe: the engine's events as it streams them, with the stand-in's
// own events (event_log.h) put in among them as they happen and Podman's forms of those left
// out, each of the stand-in's events passed through the request's `filters`, `since` and
// `until` as a Docker engine passes its own.

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "standin/events/docker_events.h"
#include "standin/events/event_log.h"
#include "standin/supervisor/http_head.h"

namespace pemrow::standin {

struct EventRequest {
  EventFilters filters;
  // The filters Podman does not know (it ends the stream at once on them): left out of the
  // request the engine gets, and applied to its events here.
  EventFilters docker_only;
  std::optional<std::int64_t> since_ns;
  std::optional<std::int64_t> until_ns;
};

// What an events request asks for; none when its filters or times cannot be read (the engine
// then refuses the request, and its refusal passes through as it is).
std::optional<EventRequest> event_request(std::string_view target);

// The request line and target the engine gets for `target`: without the filters it does not know.
std::string engine_events_head(std::string_view head, std::string_view target, const EventRequest& request);

// The request has been sent on `engine`; returns when the reply has ended or either side has gone.
boost::asio::awaitable<void> relay_events(Stream& engine, Stream& client, EventLog& log, EventRequest request);

}  // namespace pemrow::standin
