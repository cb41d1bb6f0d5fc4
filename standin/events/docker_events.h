#pragma once
// Events in the form a Docker engine writes them on GET /events, for what the engine behind the
// stand-in does without telling (Podman makes and removes networks silently, and leaves health
// checks to the stand-in), and the engine's `filters` and `since`/`until` applied to them as a
// Docker engine applies them to its own.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

// The `filters` of an events request: each key with its set of values.
using EventFilters = std::map<std::string, std::set<std::string>>;

// Reads a `filters` value: a JSON object of keys to arrays of texts, or to objects of texts to
// true (the older form). None when it is neither.
std::optional<EventFilters> parse_event_filters(std::string_view text);

// Whether an event passes the filters: within one key any value may match, and every key must;
// `label` asks for each of its values among the event's attributes.
bool event_included(const EventFilters& filters, const nlohmann::json& event);

// A `since` or `until` value as nanoseconds since the epoch: Unix seconds with an optional
// fraction, or an RFC 3339 time. None when it is neither.
std::optional<std::int64_t> parse_event_time(std::string_view text);

// Network events: `action` is create, destroy, connect or disconnect; `container` (the
// container's full id) only for connect and disconnect.
nlohmann::json network_event(std::string_view action, std::string_view network_id, std::string_view name,
                             std::string_view driver, std::optional<std::string> container, std::int64_t time_ns);

// A container event; `attributes` are the container's labels with its name and image.
nlohmann::json container_event(std::string_view action, std::string_view id, std::string_view image,
                               std::string_view name, const std::map<std::string, std::string>& labels,
                               std::int64_t time_ns);

std::int64_t event_time_ns(const nlohmann::json& event);

// Podman's own form of an event the stand-in sends in Docker's form instead: its health result
// of every check run ("health_status" with no status), which a Docker engine sends only as
// "health_status: STATUS" when the status changes.
bool is_podman_health_event(const nlohmann::json& event);

// A network connect or disconnect made through the docker pipe, between two moments: Podman
// writes its own event for it naming only the container, which the stand-in's event replaces.
struct NetworkRequestMark {
  std::string action;        // connect or disconnect
  std::string container_id;  // full id
  std::int64_t from_ns = 0;
  std::int64_t to_ns = 0;
};

// Whether `event` is Podman's event of the marked request (its Actor is the container).
bool is_marked_podman_network_event(const NetworkRequestMark& mark, const nlohmann::json& event);

}  // namespace pemrow::standin
