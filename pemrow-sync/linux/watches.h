#pragma once
// Change notification: one watch per directory of the tree, the reading and batching of events,
// the walks that add watches and report what they find, and the two fallbacks (a full re-walk after
// lost events, and periodic re-listing of directories that got no watch at the watch limit).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

inline constexpr std::uint32_t WATCH_MASK = 0x7000FCE;
inline constexpr char WATCH_LIMIT_NOTICE[] =
    "the session's inotify watch limit is reached; directories without a watch are rescanned every 2 s";

struct Listed {
  std::string path;
  FileStatus status;
};

Status add_watch(ServeState& state, std::string_view dir);
// Watches a folder the agent has just made at `name` in the folder open at `parent`, through a
// handle of the folder itself (so the watch is on the one made, wherever the container has moved
// it since), and lists it: found empty, its creation's notification is passed over as the agent's
// own, since whatever lands in it after the watch is told by notifications of its own.
Status watch_new_folder(ServeState& state, std::string_view path, int parent, const std::string& name);
void forget_watches(ServeState& state, std::string_view dir);
void rename_watches(ServeState& state, std::string_view from, std::string_view to);
// The directory's entries that the rules do not ignore, in the kernel's order; never fails.
std::vector<Listed> list_dir(ServeState& state, std::string_view dir);
Status scan_subtree(ServeState& state, std::string_view dir);
Status rescan_unwatched_dir(ServeState& state, std::string_view dir);
Status full_rescan(ServeState& state);
// Reads the notification descriptor until it is empty and acts on every event.
Status read_inotify_events(ServeState& state);
// Reads the notifications of what the agent has just done at these paths: writes and moves noted
// there are its own and mark no file as rewritten (a change found by its status is still sent).
Status read_own_notifications(ServeState& state, std::set<std::string, std::less<>> paths);
// The same for a file the agent has just put at the path, read with the next notifications the
// agent reads, whenever that is: a separate read for each file would cost a system call.
void note_own_placement(ServeState& state, std::string path);
// The same for a new file the agent has just linked at the path: only its creation there and the
// close that tells watchers of it are its own.
void note_own_link(ServeState& state, std::string path);

}  // namespace pemrow::sync
