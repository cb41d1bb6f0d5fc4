#pragma once
// The events the stand-in writes itself, in Docker's form (see docker_events.h): kept as a
// Docker engine keeps its own (the last 256, for requests with `since` or `until`) and handed at
// once to every events stream open on the docker pipe. Also the marks of network requests whose
// Podman event is to give way to the stand-in's.
//
// Used on the supervisor's one event-loop thread only, so nothing here is locked.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/events/docker_events.h"

namespace pemrow::standin {

std::int64_t now_ns();

class EventLog {
 public:
  using Listener = std::function<void(const nlohmann::json&)>;

  // Ends a listening when dropped.
  class Listening {
   public:
    Listening(EventLog& log, std::uint64_t id) : log_(&log), id_(id) {}
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    ~Listening() { log_->listeners_.erase(id_); }

   private:
    EventLog* log_;
    std::uint64_t id_;
  };

  void publish(nlohmann::json event);
  [[nodiscard]] Listening listen(Listener listener);

  // The kept events from `since_ns` to `until_ns` (both included), oldest first.
  std::vector<nlohmann::json> kept(std::int64_t since_ns, std::optional<std::int64_t> until_ns) const;

  // Marks a request on its way; its end is set once the engine answered.
  std::uint64_t mark(NetworkRequestMark mark);
  void end_mark(std::uint64_t id, std::int64_t to_ns);
  // Whether an event of the engine's stands for one the stand-in has written in its place.
  bool replaced(const nlohmann::json& engine_event) const;

 private:
  std::deque<nlohmann::json> events_;
  std::map<std::uint64_t, NetworkRequestMark> marks_;
  std::uint64_t next_mark_ = 0;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_id_ = 0;
};

}  // namespace pemrow::standin
