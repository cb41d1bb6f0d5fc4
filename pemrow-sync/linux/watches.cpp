#include "pemrow-sync/linux/watches.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_set>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/batch/event_batch.h"
#include "pemrow-sync/fs/dir_cache.h"
#include "pemrow-sync/fs/dir_names.h"
#include "pemrow-sync/linux/reconcile.h"
#include "pemrow-sync/linux/requests.h"

namespace pemrow::sync {
namespace {

std::string child_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  path += '/';
  path += name;
  return path;
}

std::string renamed(std::string_view path, std::string_view from, std::string_view to) {
  return std::string(to) + std::string(path.substr(from.size()));
}

// Watches the folder open at `fd` (at `dir` in the tree). The handle's /proc name is followed to
// the folder itself.
int watch_open_directory(ServeState& state, int fd, std::string_view dir) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  int wd = inotify_add_watch(state.inotify.get(), proc.c_str(), WATCH_MASK & ~IN_DONT_FOLLOW);
  if (wd < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    // Without /proc, fall back to the joined path; the last component is still not followed.
    wd = inotify_add_watch(state.inotify.get(), root_join(state.tree.root, dir).c_str(), WATCH_MASK);
  }
  return wd;
}

// Watches the directory through a handle reached beneath the root, so that a link swapped into the
// path cannot point the watch elsewhere.
int watch_directory(ServeState& state, std::string_view dir) {
  auto handle = open_beneath(state.tree, dir, O_PATH | O_DIRECTORY);
  if (!handle) {
    errno = handle.error().code;
    return -1;
  }
  return watch_open_directory(state, handle->get(), dir);
}

// The paths of the watched folders the events name.
std::unordered_map<int, std::string> watched_folders(const ServeState& state, const std::vector<RawEvent>& events) {
  std::unordered_map<int, std::string> folders;
  for (const RawEvent& event : events)
    if (!folders.contains(event.wd))
      if (auto path = known_watch_path(state.known, event.wd)) folders.emplace(event.wd, std::move(*path));
  return folders;
}

// Just past the first move of a folder within the tree at or after `start`, or the end: the move's
// two halves are read together (read_to_end_of_folder_moves).
std::size_t run_end(const std::vector<RawEvent>& events, std::size_t start) {
  std::unordered_set<std::uint32_t> folders_moved_from;
  for (std::size_t i = start; i < events.size(); ++i) {
    const RawEvent& event = events[i];
    if (!(event.mask & IN_ISDIR)) continue;
    if (event.mask & IN_MOVED_FROM) folders_moved_from.insert(event.cookie);
    else if ((event.mask & IN_MOVED_TO) && folders_moved_from.contains(event.cookie)) return i + 1;
  }
  return events.size();
}

// A folder that appears where a watched folder was recorded may be another one: the recorded one
// moved away or was removed, and this one moved in or was made, in the same read. The kernel tells
// them apart: the watch of the folder now at the path is another descriptor. The recorded folder
// is then reported gone, with what was recorded below it, and its watches are given back.
Status drop_replaced_folder(ServeState& state, const std::string& path) {
  std::optional<int> recorded = known_watch_of(state.known, path);
  if (!recorded) return {};
  int now = watch_directory(state, path);
  if (now < 0 || now == *recorded) return {};
  if (known_get(state.known, path)) {
    note_local_report(state, path);
    if (auto sent = send_frame(state.out, Remove{0, path}); !sent) return sent;
    known_remove_subtree(state.known, path);
    pending_remove_subtree(state.writes, path);
  }
  forget_watches(state, path);
  return {};
}

// A walk earlier in this read may have found another folder at a moved folder's old name (made or
// moved there after it left) and recorded that folder's watches there. Carried along by the
// rename, they would stand for the moved folder, which then had no watch of its own, and every
// later change in it would go unseen. The kernel tells the two apart: the folder now at `to` has
// a watch of another descriptor. The carried watches leave the record but stay with the kernel:
// they are the other folder's, and its own arrival, still to be acted on, records them again.
// The files recorded below came with them and are the other folder's too: a file of the moved
// folder written within the same tick to the same size would pass for one of them, so each is
// looked at as written.
void keep_own_watches(ServeState& state, const std::string& to) {
  std::optional<int> carried = known_watch_of(state.known, to);
  if (!carried) return;
  int own = watch_directory(state, to);
  if (own < 0 || own == *carried) return;
  for (int wd : known_take_dropped_watches(state.known)) inotify_rm_watch(state.inotify.get(), wd);
  (void)known_forget_watches(state.known, to);
  forget_dir_handles(state);
  for (KnownPath& below : known_paths_below(state.known, to))
    if (below.kind == EntryKind::file) state.modified.insert(std::move(below.path));
}

Status act_on_move(ServeState& state, const EventAction& action);

// Whether a file that took a name is the agent's own, placed there from its temporary file. What
// comes for the name after that move is the container's.
bool own_placement(ServeState& state, const EventAction& move) {
  auto placed = state.just_placed.find(move.to);
  if (placed == state.just_placed.end()) return false;
  std::size_t slash = move.to.rfind('/');
  std::string_view folder = slash == std::string::npos ? "" : std::string_view(move.to).substr(0, slash + 1);
  std::string_view name = std::string_view(move.to).substr(folder.size());
  if (move.path.size() > folder.size() && move.path.starts_with(folder) &&
      std::string_view(move.path).substr(folder.size()) == temp_name_for(name))
    state.just_placed.erase(placed);
  return true;
}

// Whether a folder told new is the one the agent has just made there and found empty. Told of only
// after the agent made it, a move of the container's folder away from the name, made before, has
// taken the record of the name along: the agent's folder is then new to the other side.
bool own_new_folder(const ServeState& state, const std::string& path) {
  auto made = state.just_made_dirs.find(path);
  return made != state.just_made_dirs.end() && known_watch_of(state.known, path) == made->second;
}

// Whether the action tells only of the agent's own doing: its temporary file written, moved into
// place or aside, or its new file linked at the target.
bool agents_own(const ServeState& state, const EventAction& action) {
  if (action.path.ends_with(TEMP_SUFFIX)) return true;
  if (action.kind == EventAction::new_dir) return own_new_folder(state, action.path);
  if (action.kind == EventAction::changed && state.unnamed_names.contains(action.path)) return true;
  if (action.kind == EventAction::moved) return action.to_name.ends_with(TEMP_SUFFIX);
  if (action.kind == EventAction::changed && (!action.settled || action.written)) return false;
  return (action.kind == EventAction::created || action.kind == EventAction::changed) &&
         state.just_linked.contains(action.path);
}

// An entry made or moved in at the name of the agent's unnamed file is the container's: every
// notification of the name is looked at from then on. Read before a later close can stand for
// the entry's making.
void release_taken_unnamed_names(ServeState& state, const std::vector<EventAction>& actions) {
  if (state.unnamed_names.empty()) return;
  for (const EventAction& action : actions) {
    if (action.kind == EventAction::changed && !action.written) continue;
    state.unnamed_names.erase(action.kind == EventAction::moved ? action.to : action.path);
  }
}

// Whether the new file the agent has just linked at the name still stands there as recorded: a
// close read then is the agent's own, and what moved away from the name is what the container made
// there and moved before the link, told of only now, after the link's answer.
bool linked_file_stays(ServeState& state, const std::string& path) {
  if (!state.just_linked.contains(path)) return false;
  auto standing = lstat_cached(state, path);
  auto known = known_get(state.known, path);
  return standing && S_ISREG(standing->mode) && known && known->kind == EntryKind::file &&
         known->size == standing->size && known->mtime_ns == standing->mtime_ns;
}

Status act_on(ServeState& state, const EventAction& action) {
  switch (action.kind) {
    case EventAction::overflow:
      return full_rescan(state);
    case EventAction::watch_gone:
      // The watched folder was removed. Still recorded, another folder took its name within this
      // read, and the looks at its old paths found that folder's entries: a file there written
      // within the same tick to the same size would pass for the removed folder's. Each file
      // recorded below is looked at as written when that folder's arrival is acted on.
      if (auto folder = known_watch_path(state.known, action.wd); folder && known_get(state.known, *folder))
        for (KnownPath& below : known_paths_below(state.known, *folder))
          if (below.kind == EntryKind::file) state.modified.insert(std::move(below.path));
      known_unwatch(state.known, action.wd);
      return {};
    case EventAction::changed: {
      // The agent's temporary files are never sent, whatever the rules: nothing to look at.
      if (action.path.ends_with(TEMP_SUFFIX)) return {};
      // The time the agent set on its unnamed file.
      if (state.unnamed_names.contains(action.path)) return {};
      // The close that tells watchers of a file the agent linked; a write to it is the container's.
      // A removal comes as the same kind of change: the container's removal of the file before
      // the agent's open for watchers leaves no close, and is reported.
      if (action.settled && !action.written && state.just_linked.contains(action.path)) {
        // A close alone is the agent's own (or a writer's that wrote nothing): the file still
        // holds what it was sent. A removal, a move away or new bits need a look.
        bool stays = action.closed || linked_file_stays(state, action.path);
        state.just_linked.erase(action.path);
        if (stays) return {};
      }
      // A write to the source of the agent's own Rename, noted before its move, went to the file
      // the move took to the destination, where the source's record went.
      if (state.just_renamed && state.just_renamed->first == action.path && (!action.settled || action.written))
        state.modified.insert(state.just_renamed->second);
      // A Put written in place leaves the notifications of its own writes and close behind.
      bool own = state.just_placed.contains(action.path);
      // Only a recorded file can look unchanged after a write; others are sent anyway (and a
      // Put's temporary file, ignored, is never recorded).
      auto known = known_get(state.known, action.path);
      bool recorded_file = known && known->kind == EntryKind::file;
      if (!action.settled) {
        if (!own && recorded_file) state.modified.insert(action.path);
        pending_insert(state.writes, action.path, state.now());
        return {};
      }
      if (!own && action.written && recorded_file) state.modified.insert(action.path);
      pending_remove(state.writes, action.path);
      return reconcile_path(state, action.path);
    }
    case EventAction::new_dir:
      // The agent's own folder, found empty once watched. The first creation told at its name
      // comes before anything the container could do there after the making.
      if (own_new_folder(state, action.path)) {
        state.just_made_dirs.erase(action.path);
        return {};
      }
      state.just_made_dirs.erase(action.path);
      if (auto dropped = drop_replaced_folder(state, action.path); !dropped) return dropped;
      return scan_subtree(state, action.path);
    case EventAction::created: {
      // The file the agent linked there holds what it was sent, and was looked at as written.
      if (state.just_linked.contains(action.path)) return {};
      if (is_ignored(state.rules, action.path, false)) return {};
      auto st = lstat_cached(state, action.path);
      if (st && S_ISREG(st->mode)) {
        pending_insert(state.writes, action.path, state.now());
        return {};
      }
      return reconcile_path(state, action.path);
    }
    case EventAction::moved: {
      // The destination's folder is named as it is now: an action before this one in the run may
      // have moved, walked or dropped it. Dropped, the entry went where the tree no longer is.
      auto to_dir = known_watch_path(state.known, action.wd);
      if (!to_dir) return reconcile_path(state, action.path);
      EventAction now = action;
      now.to = child_path(*to_dir, action.to_name);
      // No folder moves into itself: the watch naming the destination is that of the folder now
      // recorded at the source's name, which came back in under that name within this read, and the
      // folder recorded there is not the one that moved. What stands there is walked instead.
      if (action.is_dir && is_under(now.to, action.path)) return scan_subtree(state, action.path);
      return act_on_move(state, now);
    }
  }
  return {};
}

Status act_on_move(ServeState& state, const EventAction& action) {
  // While the agreed file a request replaces stands aside, its name's record is that file's and
  // does not move: what moves away from the name is reported where it went as a new entry, and what
  // moves to the name is looked at there once the request knows what became of the file. So does
  // the record of a file the agent has just linked at the name.
  bool from_aside = (state.set_aside && *state.set_aside == action.path) || linked_file_stays(state, action.path);
  // Otherwise the agent's new file itself moved, and what comes for the name next is not its own.
  if (!from_aside) state.just_linked.erase(action.path);
  bool to_aside = state.set_aside && *state.set_aside == action.to;
  if (state.set_aside && *state.set_aside == action.path && action.to_name.ends_with(TEMP_SUFFIX))
    state.set_aside_move_read = true;
  // A file moved to the name before the agent moved the name's file aside is the file it took
  // aside, whatever its size and time: the agreed file was gone from the name by then.
  if (to_aside && !state.set_aside_move_read && !action.is_dir) state.modified.insert(action.to);
  bool from_ignored = from_aside || is_ignored(state.rules, action.path, action.is_dir);
  bool to_ignored = to_aside || is_ignored(state.rules, action.to, action.is_dir);
  // The agent's own Rename: what is noted at either end after this move is the container's.
  bool own_rename = state.just_renamed && state.just_renamed->first == action.path &&
                    state.just_renamed->second == action.to;
  if (own_rename) {
    state.just_placed.erase(action.path);
    state.just_placed.erase(action.to);
    state.just_renamed.reset();
  }
  // A record of another kind than what moved is not the moved entry's: a walk earlier in this read
  // found what took the name after the move (a folder moved or made there) and recorded it, its
  // watch with it. The record stays with the name, and what moved is new where it went.
  std::optional<KnownEntry> recorded = from_ignored ? std::nullopt : known_get(state.known, action.path);
  if (recorded && (recorded->kind == EntryKind::directory) != action.is_dir) recorded.reset();
  if (!recorded) {
    if (to_ignored) return {};
    if (!action.is_dir) {
      // Another file took the name (a save through a file written beside it): what it holds is new
      // even where its size and time match the record of the file it replaced.
      if (!own_rename && !own_placement(state, action)) state.modified.insert(action.to);
      return reconcile_path(state, action.to);
    }
    // A folder that appears, as by a new folder.
    if (auto dropped = drop_replaced_folder(state, action.to); !dropped) return dropped;
    return scan_subtree(state, action.to);
  }
  if (to_ignored) return reconcile_path(state, action.path);
  // A file that took the source's name after this move may have been sent before the move was
  // read: the record that moves along is then that file's, and the moved one, alike in size and
  // time, would pass for it. Where what stands at the source matches the record, the file at the
  // destination is looked at as written, and the file at the source, its record gone with the
  // move, is looked at where it stands: its arrival may have been the agent's own placement, whose
  // notifications report nothing. A folder at the source's name may likewise have had its files
  // sent under the moved folder's records: every file below the destination is then.
  auto at_source = lstat_cached(state, action.path);
  bool folder_at_source = action.is_dir && at_source && S_ISDIR(at_source->mode);
  bool file_at_source = false;
  if (!action.is_dir && at_source && S_ISREG(at_source->mode))
    if (auto known = known_get(state.known, action.path); known && known->kind == EntryKind::file &&
                                                          known->size == at_source->size &&
                                                          known->mtime_ns == at_source->mtime_ns) {
      state.modified.insert(action.to);
      file_at_source = true;
    }
  // A walk after an earlier move in this read may have found this folder at its new place
  // already and given it its watch there, the kernel's watch of a folder being one whatever
  // its name: the folder keeps it, rather than lose it as the watch of a folder replaced.
  std::optional<int> found_there;
  if (action.is_dir && !known_watched(state.known, action.path)) found_there = known_watch_of(state.known, action.to);
  note_local_report(state, action.path);
  note_local_report(state, action.to);
  if (auto sent = send_frame(state.out, Rename{0, action.path, action.to}); !sent) return sent;
  known_rename(state.known, action.path, action.to);
  known_mark_reported(state.known, action.to);
  pending_remove_subtree(state.writes, action.path);
  if (found_there) {
    std::erase(state.known.dropped_watches, *found_there);
    known_watch(state.known, action.to, *found_there);
  }
  rename_watches(state, action.path, action.to);
  // Changes inside the folder that were acted on after it had moved, but named it where it was,
  // found nothing there (they may have been read before this move): they are looked for where
  // it is now. Nothing is sent for what did not change.
  if (action.is_dir) {
    if (folder_at_source)
      for (KnownPath& below : known_paths_below(state.known, action.to))
        if (below.kind == EntryKind::file) state.modified.insert(std::move(below.path));
    keep_own_watches(state, action.to);
    return scan_subtree(state, action.to);
  }
  if (auto done = reconcile_path(state, action.to); !done) return done;
  return file_at_source ? reconcile_path(state, action.path) : Status{};
}

}  // namespace

Status read_own_notifications(ServeState& state, std::set<std::string, std::less<>> paths) {
  state.just_placed.merge(paths);
  return read_inotify_events(state);
}

void note_own_placement(ServeState& state, std::string path) { state.just_placed.insert(std::move(path)); }

void note_own_link(ServeState& state, std::string path) { state.just_linked.insert(std::move(path)); }

Status add_watch(ServeState& state, std::string_view dir) {
  if (known_watched(state.known, dir)) return {};
  int wd;
  if (known_watch_count(state.known) >= state.watch_limit) {
    wd = -1;
    errno = ENOSPC;
  } else {
    wd = watch_directory(state, dir);
  }
  if (wd >= 0) {
    known_watch(state.known, dir, wd);
    return {};
  }
  if (errno == ENOSPC) {
    if (state.unwatched_dirs.empty())
      if (auto sent = send_frame(state.out, Notice{WATCH_LIMIT_NOTICE}); !sent) return sent;
    state.unwatched_dirs.insert(std::string(dir));
  }
  return {};
}

Status watch_new_folder(ServeState& state, std::string_view path, int parent, const std::string& name) {
  if (known_watched(state.known, path) || known_watch_count(state.known) >= state.watch_limit)
    return add_watch(state, path);
  UniqueFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  int wd = folder ? watch_open_directory(state, folder.get(), path) : -1;
  if (wd < 0) return add_watch(state, path);
  known_watch(state.known, path, wd);
  // What stands in it already came before its watch: the walk its creation starts finds it.
  if (names_in(folder.get()).empty()) state.just_made_dirs[std::string(path)] = wd;
  return {};
}

void forget_watches(ServeState& state, std::string_view dir) {
  forget_dir_handles(state);
  for (int wd : known_forget_watches(state.known, dir)) inotify_rm_watch(state.inotify.get(), wd);
  std::erase_if(state.unwatched_dirs, [&](const std::string& path) { return is_under(path, dir); });
}

void rename_watches(ServeState& state, std::string_view from, std::string_view to) {
  // The watches moved with their folders' nodes; those of folders the move replaced are given back.
  for (int wd : known_take_dropped_watches(state.known)) inotify_rm_watch(state.inotify.get(), wd);
  std::vector<std::string> moved;
  std::erase_if(state.unwatched_dirs, [&](const std::string& path) {
    if (!is_under(path, from)) return false;
    moved.push_back(renamed(path, from, to));
    return true;
  });
  state.unwatched_dirs.insert(moved.begin(), moved.end());
}

std::vector<Listed> list_dir(ServeState& state, std::string_view dir) {
  std::vector<Listed> listed;
  auto handle = open_beneath(state.tree, dir, O_RDONLY | O_DIRECTORY);
  if (!handle) return listed;
  for (const std::string& name : names_in(handle->get())) {
    if (!is_sendable_name(name)) continue;
    auto st = lstat_at(handle->get(), name);
    if (!st) continue;
    std::string path = child_path(dir, name);
    if (match_path(state.rules, path, S_ISDIR(st->mode))) continue;
    listed.push_back({std::move(path), *st});
  }
  return listed;
}

namespace {

// The recorded children of the folder that its listing lacks are looked at again: gone, they are
// reported gone.
Status reconcile_unlisted(ServeState& state, std::string_view dir, const std::vector<Listed>& listed) {
  std::unordered_set<std::string> names;
  for (const Listed& entry : listed) names.insert(entry.path);
  for (const std::string& gone : missing_known_children(state.known, dir, names))
    if (auto done = reconcile_path(state, gone); !done) return done;
  return {};
}

}  // namespace

Status scan_subtree(ServeState& state, std::string_view dir) {
  if (is_ignored(state.rules, dir, true)) return {};
  if (auto done = reconcile_path(state, dir); !done) return done;
  std::vector<std::string> stack{std::string(dir)};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    // A folder below may be another than the one recorded at its name, its watch with it: the one
    // recorded moved away in the same read in which a folder holding one of that name replaced its
    // parent. Kept, the record's watch would follow the old folder, and what is made in the new one
    // would go unseen.
    if (current != dir && known_watch_of(state.known, current)) {
      if (auto dropped = drop_replaced_folder(state, current); !dropped) return dropped;
      if (auto done = reconcile_path(state, current); !done) return done;
    }
    // A folder found gone was reported gone: another made at its name since is not walked as it,
    // its entries reported below a folder the other side no longer has. Its own arrival is.
    if (!current.empty())
      if (auto known = known_get(state.known, current); !known || known->kind != EntryKind::directory) continue;
    if (auto watched = add_watch(state, current); !watched) return watched;
    std::vector<Listed> listed = list_dir(state, current);
    // What is recorded below a folder but no longer there is reported gone too: after a move, the
    // record that came with the folder may hold entries that left it before the move was acted on,
    // their own events read under the folder's new name, where nothing was recorded yet.
    if (auto done = reconcile_unlisted(state, current, listed); !done) return done;
    for (Listed& entry : listed) {
      if (auto done = reconcile_path(state, entry.path, entry.status); !done) return done;
      if (S_ISDIR(entry.status.mode)) stack.push_back(std::move(entry.path));
    }
  }
  return {};
}

Status rescan_unwatched_dir(ServeState& state, std::string_view dir) {
  std::vector<Listed> listed = list_dir(state, dir);
  if (auto done = reconcile_unlisted(state, dir, listed); !done) return done;
  for (Listed& entry : listed) {
    Status done;
    if (S_ISDIR(entry.status.mode) && !known_watched(state.known, entry.path)) done = scan_subtree(state, entry.path);
    else done = reconcile_path(state, entry.path, entry.status);
    if (!done) return done;
  }
  struct stat st;
  if (stat(root_join(state.tree.root, dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    state.unwatched_dirs.erase(std::string(dir));
  return {};
}

Status full_rescan(ServeState& state) {
  if (auto sent = send_frame(state.out, Overflow{}); !sent) return sent;
  if (auto watched = add_watch(state, ""); !watched) return watched;
  std::vector<std::string> stack{""};
  std::unordered_set<std::string> seen;
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    for (Listed& entry : list_dir(state, current)) {
      if (S_ISDIR(entry.status.mode)) {
        stack.push_back(entry.path);
        if (auto watched = add_watch(state, entry.path); !watched) return watched;
      }
      if (auto done = reconcile_path(state, entry.path, entry.status); !done) return done;
      seen.insert(std::move(entry.path));
    }
  }
  for (const std::string& gone : missing_known_paths(state.known, seen))
    if (known_get(state.known, gone))
      if (auto done = reconcile_path(state, gone); !done) return done;
  return {};
}

// Room for the largest record the kernel writes: a read that leaves at least this much of the
// buffer unfilled emptied the queue.
constexpr std::size_t LARGEST_EVENT = sizeof(inotify_event) + NAME_MAX + 1;

namespace {

// How long a read waits for the rest of a folder's rename. The kernel queues it a moment after the
// first half; the wait only ends a read for a kernel that never told the rest.
constexpr int FOLDER_MOVE_END_WAIT_MS = 1000;

// Reads on while `events` end inside the rename of a watched folder, so that its two halves are
// paired and not taken for a removal and a new folder. Returns the size of the last read.
Result<std::size_t> read_to_end_of_folder_moves(ServeState& state, std::vector<RawEvent>& events, std::size_t last) {
  auto watch_of = [&](int wd, std::string_view name) -> std::optional<int> {
    auto dir = known_watch_path(state.known, wd);
    if (!dir) return std::nullopt;
    return known_watch_of(state.known, child_path(*dir, name));
  };
  std::vector<std::uint8_t>& buffer = state.notify_buffer;
  while (unfinished_folder_move(events, watch_of)) {
    pollfd ready{state.inotify.get(), POLLIN, 0};
    int waited = poll(&ready, 1, FOLDER_MOVE_END_WAIT_MS);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0) return fail(os_error(errno));
    if (waited == 0) break;
    ssize_t n = read(state.inotify.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(os_error(errno));
    }
    auto more = parse_inotify_events(std::span(buffer.data(), static_cast<std::size_t>(n)));
    events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    last = static_cast<std::size_t>(n);
  }
  return last;
}

}  // namespace

Status read_inotify_events(ServeState& state) {
  std::vector<std::uint8_t>& buffer = state.notify_buffer;
  // Once the queue is empty, every notification of what the agent placed has been read.
  auto emptied = [&]() -> Status {
    state.just_placed.clear();
    state.just_linked.clear();
    state.just_made_dirs.clear();
    // Only the unnamed file still being written can tell of itself again.
    std::erase_if(state.unnamed_names, [&](const std::string& name) {
      return !state.incoming || !state.incoming->file || state.incoming->unnamed_name != name;
    });
    state.just_renamed.reset();
    return {};
  };
  while (true) {
    ssize_t n = read(state.inotify.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return emptied();
      return fail(os_error(errno));
    }
    if (n == 0) return emptied();
    bool only_own = true;
    auto events = parse_inotify_events(std::span(buffer.data(), static_cast<std::size_t>(n)));
    auto last_read = read_to_end_of_folder_moves(state, events, static_cast<std::size_t>(n));
    if (!last_read) return fail(last_read.error());
    for (const RawEvent& event : events)
      if (moves_folders(event.mask)) forget_dir_handles(state);
    // Acted on in runs that end at a folder's move, each named by the watches as the runs before it
    // left them: an event inside a folder after its move then names the folder where it now is.
    for (std::size_t start = 0, end; start < events.size(); start = end) {
      end = run_end(events, start);
      // Most reads move no folder and are one run, taken as they are.
      std::vector<RawEvent> part;
      if (start > 0 || end < events.size())
        part.assign(events.begin() + static_cast<std::ptrdiff_t>(start), events.begin() + static_cast<std::ptrdiff_t>(end));
      const std::vector<RawEvent>& run = part.empty() ? events : part;
      std::vector<EventAction> actions = classify_events(run, watched_folders(state, run));
      release_taken_unnamed_names(state, actions);
      drop_superseded(actions);
      for (const EventAction& action : actions) {
        only_own = only_own && agents_own(state, action);
        if (auto done = act_on(state, action); !done) return done;
      }
    }
    // The kernel stops filling the buffer only when the queue is empty or its next record does not
    // fit. Emptied, with nothing acted on but the agent's own doing, a second read would find only
    // what came in a moment, which the next read finds alike. Acting on the container's changes
    // takes longer (a new folder is walked), and what came meanwhile is read before going on.
    if (only_own && *last_read + LARGEST_EVENT <= buffer.size()) return emptied();
  }
}

}  // namespace pemrow::sync
