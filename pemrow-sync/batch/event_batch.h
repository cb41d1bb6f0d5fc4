#pragma once
// One read of change notifications, cut into events and classified as a batch: the two halves of a
// rename that arrive in the same read are paired into one move.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pemrow::sync {

struct RawEvent {
  int wd = 0;
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  std::string name;
};

// Which names a read keeps: the agent drops those the frames cannot carry; the host's side keeps
// them, to report them left out.
enum class NameFilter { sendable_only, keep_all };

// Cuts the kernel's records apart; names are cut at their first NUL, and an event whose name is not
// UTF-8 (or holds a backslash) is dropped unless `filter` keeps it.
std::vector<RawEvent> parse_inotify_events(std::span<const std::uint8_t> bytes,
                                           NameFilter filter = NameFilter::sendable_only);

struct EventAction {
  enum Kind { overflow, watch_gone, changed, new_dir, created, moved };
  Kind kind = changed;
  int wd = 0;            // watch_gone; moved: the watch of the destination's folder
  std::string path;      // changed, new_dir, created; the source of a move
  std::string to;        // the destination of a move
  bool settled = true;   // changed: false while the file is still being written
  bool is_dir = false;   // moved
  std::string to_name;   // moved: the destination's name in its folder
  bool written = false;  // changed (settled): it follows writes to the file in the same read, or
                         // the file moved in from outside
  bool closed = false;   // changed (settled): told by a writer's close alone, not by a removal, a
                         // move away or a change of the file's bits
  bool removed = false;  // changed: told by the name's removal or its move away; what a look finds
                         // there since came after
  bool operator==(const EventAction&) const = default;
};

std::vector<EventAction> classify_events(const std::vector<RawEvent>& events,
                                         const std::unordered_map<int, std::string>& watch_paths);

// Drops the creations and unfinished writes of a path that a finished write (a settled change) of
// the same path follows in the batch: the one look after the writer closed the file covers them,
// and that change carries the writes (`written`). A
// move, a new folder, a watch gone or an overflow between the two keeps the earlier action.
void drop_superseded(std::vector<EventAction>& actions);

// The kernel queues a rename's two halves one after the other, so a read can end between them;
// the half read alone would be taken for a removal and the other for a new folder. For a watched
// folder the end of its rename is known: the folder's own watch tells of the move (IN_MOVE_SELF)
// right after the destination's half. Returns the watch of a folder whose move out of a watched
// folder has begun in `events` and not yet ended there; `watch_of(wd, name)` names the watch of
// the folder `name` in the watched folder `wd`, if it has one.
std::optional<int> unfinished_folder_move(const std::vector<RawEvent>& events,
                                          const std::function<std::optional<int>(int, std::string_view)>& watch_of);

}  // namespace pemrow::sync
