#include "pemrow-sync/batch/event_batch.h"

#include <cstring>
#include <sys/inotify.h>

#include "core/sync/proto/codec.h"

namespace pemrow::sync {

std::vector<RawEvent> parse_inotify_events(std::span<const std::uint8_t> bytes, NameFilter filter) {
  constexpr std::size_t HEADER = 16;
  std::vector<RawEvent> events;
  std::size_t at = 0;
  while (bytes.size() - at >= HEADER) {
    RawEvent event;
    std::uint32_t length;
    std::memcpy(&event.wd, bytes.data() + at, 4);
    std::memcpy(&event.mask, bytes.data() + at + 4, 4);
    std::memcpy(&event.cookie, bytes.data() + at + 8, 4);
    std::memcpy(&length, bytes.data() + at + 12, 4);
    at += HEADER;
    std::size_t available = std::min<std::size_t>(length, bytes.size() - at);
    const char* name = reinterpret_cast<const char*>(bytes.data() + at);
    event.name.assign(name, strnlen(name, available));
    at += available;
    if (filter == NameFilter::keep_all || is_sendable_name(event.name)) events.push_back(std::move(event));
  }
  return events;
}

std::vector<EventAction> classify_events(const std::vector<RawEvent>& events,
                                         const std::unordered_map<int, std::string>& watch_paths) {
  struct MoveHalf {
    std::string path;
    bool is_dir;
    std::size_t action;
  };
  std::unordered_map<std::uint32_t, MoveHalf> moves;
  std::vector<EventAction> actions;
  for (const RawEvent& e : events) {
    if (e.mask & IN_Q_OVERFLOW) {
      actions.push_back({EventAction::overflow});
      continue;
    }
    if (e.mask & IN_IGNORED) {
      actions.push_back({EventAction::watch_gone, e.wd});
      continue;
    }
    auto dir = watch_paths.find(e.wd);
    if (dir == watch_paths.end() || e.name.empty()) continue;
    std::string path = dir->second.empty() ? e.name : dir->second + "/" + e.name;
    bool is_dir = e.mask & IN_ISDIR;
    if (e.mask & IN_MOVED_FROM) {
      moves[e.cookie] = {path, is_dir, actions.size()};
      EventAction away{EventAction::changed, 0, std::move(path)};
      away.removed = true;  // until the other half of the move turns up
      actions.push_back(std::move(away));
    } else if (e.mask & IN_MOVED_TO) {
      if (auto half = moves.find(e.cookie); half != moves.end()) {
        actions[half->second.action] = {EventAction::moved, e.wd, half->second.path, std::move(path), true,
                                        half->second.is_dir, e.name};
        moves.erase(half);
      } else if (is_dir) {
        actions.push_back({EventAction::new_dir, 0, std::move(path)});
      } else {
        // A file moved in from outside holds what it holds, whatever the record at its name says.
        EventAction moved_in{EventAction::changed, 0, std::move(path)};
        moved_in.written = true;
        actions.push_back(std::move(moved_in));
      }
    } else if (e.mask & IN_CREATE) {
      actions.push_back({is_dir ? EventAction::new_dir : EventAction::created, 0, std::move(path)});
    } else if (e.mask & (IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB)) {
      EventAction change{EventAction::changed, 0, std::move(path)};
      change.closed = !(e.mask & (IN_DELETE | IN_ATTRIB));
      change.removed = e.mask & IN_DELETE;
      actions.push_back(std::move(change));
    } else if (e.mask & IN_MODIFY) {
      actions.push_back({EventAction::changed, 0, std::move(path), {}, false});
    }
  }
  return actions;
}

void drop_superseded(std::vector<EventAction>& actions) {
  // Walked from the end: `settled_later` holds the paths with a settled change further on and no
  // barrier in between.
  std::unordered_map<std::string_view, std::size_t> settled_later;  // path -> that change
  std::vector<bool> dropped(actions.size(), false);
  bool any = false;
  for (std::size_t i = actions.size(); i-- > 0;) {
    const EventAction& action = actions[i];
    bool early = action.kind == EventAction::created || (action.kind == EventAction::changed && !action.settled);
    if (auto later = settled_later.find(action.path); early && later != settled_later.end()) {
      dropped[i] = any = true;
      // The write it stood for is the later change's to report.
      if (action.kind == EventAction::changed) actions[later->second].written = true;
    } else if (action.kind == EventAction::changed && action.settled) {
      settled_later.emplace(action.path, i);
    } else if (action.kind != EventAction::changed && action.kind != EventAction::created) {
      settled_later.clear();
    }
  }
  if (!any) return;
  std::size_t kept = 0;
  // An action that stays where it is is not moved onto itself: that would empty its paths.
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) actions[kept] = std::move(actions[i]);
    ++kept;
  }
  actions.resize(kept);
}

std::optional<int> unfinished_folder_move(const std::vector<RawEvent>& events,
                                          const std::function<std::optional<int>(int, std::string_view)>& watch_of) {
  struct Begun {
    std::uint32_t cookie;
    int watch;
  };
  std::vector<Begun> begun;
  // A watch that ended earlier in the read was a folder removed: one moved at its path since is
  // another, whose end its watch never tells.
  std::unordered_set<int> ended;
  for (const RawEvent& e : events) {
    // After an overflow everything is looked at again, moves and all.
    if (e.mask & IN_Q_OVERFLOW) return std::nullopt;
    if ((e.mask & IN_MOVED_FROM) && (e.mask & IN_ISDIR)) {
      if (auto watch = watch_of(e.wd, e.name); watch && !ended.contains(*watch)) begun.push_back({e.cookie, *watch});
    } else if (e.mask & IN_MOVED_TO) {
      std::erase_if(begun, [&](const Begun& b) { return b.cookie == e.cookie; });
    } else if (e.mask & (IN_MOVE_SELF | IN_IGNORED | IN_DELETE_SELF)) {
      std::erase_if(begun, [&](const Begun& b) { return b.watch == e.wd; });
      if (e.mask & (IN_IGNORED | IN_DELETE_SELF)) ended.insert(e.wd);
    }
  }
  if (begun.empty()) return std::nullopt;
  return begun.front().watch;
}

}  // namespace pemrow::sync
