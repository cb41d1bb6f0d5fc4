/*
 * Decides which engine events pass a client's filters, reads the filter and time texts such a
 * request carries, and builds network and container events in Docker's JSON shape. The filter text
 * becomes a map from key to wanted values, which is then tested against one event at a time; the
 * keys known here must all agree, and other keys are ignored. Unreadable request text gives
 * nullopt, while a missing or wrongly typed event member reads as empty or 0. Two further checks
 * recognise Podman's own health and network events by their members and time.
 */
#include "standin/events/docker_events.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <sstream>

#include <date/date.h>

namespace pemrow::standin {
namespace {

// Missing, non-string and empty members all come back as the same empty string, so callers can't
// tell them apart.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The result refers into `event`, or to a static empty object that outlives the call, so `event`
// must outlive any use of it.
const nlohmann::json& attributes(const nlohmann::json& event) {
  static const nlohmann::json none = nlohmann::json::object();
  if (!event.is_object()) return none;
  auto actor = event.find("Actor");
  if (actor == event.end() || !actor->is_object()) return none;
  auto found = actor->find("Attributes");
  return found != actor->end() && found->is_object() ? *found : none;
}

std::string actor_id(const nlohmann::json& event) {
  if (!event.is_object()) return {};
  auto actor = event.find("Actor");
  return actor != event.end() ? text(*actor, "ID") : std::string();
}

// A key the request does not name, or names with no values, lets everything through.
bool exact(const EventFilters& filters, const std::string& key, const std::string& source) {
  auto it = filters.find(key);
  return it == filters.end() || it->second.empty() || it->second.contains(source);
}

bool fuzzy(const EventFilters& filters, const std::string& key, const std::string& source) {
  // This also covers a key absent from the filters, so `at` below can't throw.
  if (exact(filters, key, source)) return true;
  for (const auto& prefix : filters.at(key)) {
    if (source.starts_with(prefix)) return true;
  }
  return false;
}

// Either the id or the name may match, whole or by prefix: "standin" finds a container named
// "standin-one".
bool names_named(const EventFilters& filters, const std::string& key, const nlohmann::json& event) {
  return fuzzy(filters, key, actor_id(event)) || fuzzy(filters, key, text(attributes(event), "name"));
}

// "exec_start: sh -c x" and "health_status: healthy" are asked for by their verb alone too.
std::string verb(const std::string& action) {
  if (!action.starts_with("exec_") && !action.starts_with("health_status")) return action;
  return action.substr(0, action.find(':'));
}

// A colon before the last slash belongs to a registry port, not a tag: "localhost:5000/app" stays
// whole, while "localhost:5000/app:1" loses ":1".
std::string without_tag(const std::string& reference) {
  auto slash = reference.rfind('/');
  auto colon = reference.rfind(':');
  if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) return reference;
  return reference.substr(0, colon);
}

// The wanted labels must all be present, unlike the other keys, where one matching value is
// enough. "tier=web" needs that exact value; a bare "tier" accepts any string value.
bool labels_match(const EventFilters& filters, const nlohmann::json& event) {
  auto it = filters.find("label");
  if (it == filters.end() || it->second.empty()) return true;
  const nlohmann::json& attrs = attributes(event);
  if (attrs.empty()) return false;
  for (const auto& wanted : it->second) {
    auto eq = wanted.find('=');
    std::string key = wanted.substr(0, eq);
    auto found = attrs.find(key);
    if (found == attrs.end() || !found->is_string()) return false;
    if (eq != std::string::npos && wanted.substr(eq + 1) != found->get<std::string>()) return false;
  }
  return true;
}

// The whole seconds are derived from the nanoseconds, so the two times agree: 1500000000 ns gives
// time 1 and timeNano 1500000000.
nlohmann::json event_base(std::string_view type, std::string_view action, std::string_view id,
                          nlohmann::json attrs, std::int64_t time_ns) {
  return {{"Type", type},
          {"Action", action},
          {"Actor", {{"ID", id}, {"Attributes", std::move(attrs)}}},
          {"scope", "local"},
          {"time", time_ns / 1000000000},
          {"timeNano", time_ns}};
}

}  // namespace

std::optional<EventFilters> parse_event_filters(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so is
  // refused on the next line.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  EventFilters filters;
  for (const auto& [key, values] : value.items()) {
    // The key is entered even if no value follows; an empty set then filters nothing.
    auto& set = filters[key];
    if (values.is_array()) {
      for (const auto& v : values) {
        if (!v.is_string()) return std::nullopt;
        set.insert(v.get<std::string>());
      }
    } else if (values.is_object()) {
      // The map form, such as {"type":{"container":true}}; a value marked false is accepted but
      // not added.
      for (const auto& [v, on] : values.items()) {
        if (!on.is_boolean()) return std::nullopt;
        if (on.get<bool>()) set.insert(v);
      }
    } else {
      return std::nullopt;
    }
  }
  return filters;
}

bool event_included(const EventFilters& filters, const nlohmann::json& event) {
  std::string type = text(event, "Type");
  std::string action = text(event, "Action");
  const nlohmann::json& attrs = attributes(event);
  // Both forms are tried, so "exec_start" and the full "exec_start: sh -c x" each find the same
  // event.
  if (!exact(filters, "event", action) && !exact(filters, "event", verb(action))) return false;
  if (!exact(filters, "type", type)) return false;
  if (!exact(filters, "scope", text(event, "scope"))) return false;
  // Only the engine's own events answer to `daemon`.
  if (filters.contains("daemon") && !filters.at("daemon").empty() && type != "daemon") return false;
  for (const char* key : {"container", "plugin", "volume", "network", "node", "service", "secret", "config"}) {
    if (!names_named(filters, key, event)) return false;
  }
  // An image event carries its own reference under "name"; other events carry the image they
  // concern under "image".
  std::string image = text(attrs, type == "image" ? "name" : "image");
  std::string id = actor_id(event);
  if (!exact(filters, "image", id) && !exact(filters, "image", image) && !exact(filters, "image", without_tag(id)) &&
      !exact(filters, "image", without_tag(image))) {
    return false;
  }
  return labels_match(filters, event);
}

std::optional<std::int64_t> parse_event_time(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Unix seconds, with up to nine digits of fraction.
  std::int64_t seconds = 0;
  // A date such as "2024-05-01T00:00:00Z" also gets through here as 2024, but stops at '-', so it
  // falls to the date parser below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec == std::errc() && end == text.data() + text.size()) return seconds * 1000000000;
  if (ec == std::errc() && *end == '.') {
    std::string_view fraction(end + 1, text.data() + text.size() - end - 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    std::int64_t nanos = 0;
    for (char c : fraction) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      nanos = nanos * 10 + (c - '0');
    }
    // Pads the fraction to nine digits: "1.5" reads 5, becomes 500000000, and the result is
    // 1500000000.
    for (std::size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
    return seconds * 1000000000 + (seconds < 0 ? -nanos : nanos);
  }
  std::istringstream in{std::string(text)};
  date::sys_time<std::chrono::nanoseconds> moment;
  if (text.back() == 'Z' || text.back() == 'z') {
    in >> date::parse("%FT%TZ", moment);
  } else {
    std::chrono::minutes offset{};
    in >> date::parse("%FT%T%Ez", moment, offset);
  }
  // Text left over after a valid date is refused. `fail` is asked first because `peek` at the end
  // of the stream can itself set the fail bit.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return moment.time_since_epoch().count();
}

nlohmann::json network_event(std::string_view action, std::string_view network_id, std::string_view name,
                             std::string_view driver, std::optional<std::string> container, std::int64_t time_ns) {
  nlohmann::json attrs = {{"name", name}, {"type", driver}};
  if (container) attrs["container"] = *container;
  return event_base("network", action, network_id, std::move(attrs), time_ns);
}

nlohmann::json container_event(std::string_view action, std::string_view id, std::string_view image,
                               std::string_view name, const std::map<std::string, std::string>& labels,
                               std::int64_t time_ns) {
  nlohmann::json attrs = nlohmann::json::object();
  // Labels go in first, so a label called "image" or "name" is overwritten by the container's real
  // value.
  for (const auto& [key, value] : labels) attrs[key] = value;
  attrs["image"] = image;
  attrs["name"] = name;
  // The older members, which a Docker engine still writes for containers.
  nlohmann::json event = {{"status", action}, {"id", id}, {"from", image}};
  event.update(event_base("container", action, id, std::move(attrs), time_ns));
  return event;
}

// Prefers the nanosecond member and falls back to whole seconds; 0 means that neither was an
// integer.
std::int64_t event_time_ns(const nlohmann::json& event) {
  if (!event.is_object()) return 0;
  auto nano = event.find("timeNano");
  if (nano != event.end() && nano->is_number_integer()) return nano->get<std::int64_t>();
  auto seconds = event.find("time");
  if (seconds != event.end() && seconds->is_number_integer()) return seconds->get<std::int64_t>() * 1000000000;
  return 0;
}

// Matches only the bare action: "health_status: healthy" is not taken for one of these.
bool is_podman_health_event(const nlohmann::json& event) {
  return text(event, "Type") == "container" && text(event, "Action") == "health_status";
}

// The event sought names the container as its actor and has no "container" attribute, whereas
// `network_event` puts the network's id there. Both ends of the mark's time window are included.
bool is_marked_podman_network_event(const NetworkRequestMark& mark, const nlohmann::json& event) {
  if (text(event, "Type") != "network" || text(event, "Action") != mark.action) return false;
  if (actor_id(event) != mark.container_id || attributes(event).contains("container")) return false;
  std::int64_t at = event_time_ns(event);
  return at >= mark.from_ns && at <= mark.to_ns;
}

}  // namespace pemrow::standin
