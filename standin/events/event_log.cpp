/*
 * Holds a bounded history of events, passes each new one to the current listeners, and tells which
 * engine events are to give way. Publishing feeds both the history and the listeners, while marks
 * are kept apart and matter only when an engine event is checked against them.
 */
#include "standin/events/event_log.h"

#include <chrono>

namespace pemrow::standin {

namespace {
constexpr std::size_t kept_events = 256;
constexpr std::size_t kept_marks = 256;
}  // namespace

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void EventLog::publish(nlohmann::json event) {
  events_.push_back(std::move(event));
  if (events_.size() > kept_events) events_.pop_front();
  // A listener may stop listening while it is told (its stream ended): walk a copy of the ids.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (auto id : ids) {
    auto it = listeners_.find(id);
    if (it != listeners_.end()) it->second(events_.back());
  }
}

EventLog::Listening EventLog::listen(Listener listener) {
  std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  // Listening can be neither copied nor moved, so it must be built in the return statement itself;
  // a named local would not compile.
  return Listening(*this, id);
}

std::vector<nlohmann::json> EventLog::kept(std::int64_t since_ns, std::optional<std::int64_t> until_ns) const {
  std::vector<nlohmann::json> out;
  for (const auto& event : events_) {
    std::int64_t at = event_time_ns(event);
    if (at >= since_ns && (!until_ns || at <= *until_ns)) out.push_back(event);
  }
  return out;
}

std::uint64_t EventLog::mark(NetworkRequestMark mark) {
  std::uint64_t id = next_mark_++;
  marks_.emplace(id, std::move(mark));
  // Ids only grow, so the first entry is the oldest mark. Once it is dropped, a late end_mark for
  // it finds nothing and does nothing.
  if (marks_.size() > kept_marks) marks_.erase(marks_.begin());
  return id;
}

void EventLog::end_mark(std::uint64_t id, std::int64_t to_ns) {
  auto it = marks_.find(id);
  if (it != marks_.end()) it->second.to_ns = to_ns;
}

bool EventLog::replaced(const nlohmann::json& engine_event) const {
  if (is_podman_health_event(engine_event)) return true;
  for (const auto& [id, mark] : marks_) {
    if (is_marked_podman_network_event(mark, engine_event)) return true;
  }
  return false;
}

}  // namespace pemrow::standin
