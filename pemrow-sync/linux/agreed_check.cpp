#include "pemrow-sync/linux/agreed_check.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/dir_names.h"
#include "pemrow-sync/linux/reconcile.h"
#include "pemrow-sync/linux/requests.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

// Every entry below the folder, compared with what is recorded; a difference is reported.
Status reconcile_below(ServeState& state, std::string_view dir) {
  std::vector<std::string> stack{std::string(dir)};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    for (Listed& entry : list_dir(state, current)) {
      if (auto done = reconcile_path(state, entry.path, entry.status); !done) return done;
      if (S_ISDIR(entry.status.mode)) stack.push_back(std::move(entry.path));
    }
  }
  return {};
}

// Whether the entry moved aside holds a change the container made to the agreed one before the
// move (a write, a mode, another target, or another entry put in its place), as the notifications
// read since, or the entry's own status, tell. Entries of kinds never recorded hold nothing to lose.
bool changed_aside(const ServeState& state, std::string_view path, const std::optional<KnownEntry>& agreed, int dir,
                   const std::string& aside) {
  if (state.modified.contains(path)) return true;
  auto taken = lstat_at(dir, aside);
  if (!taken || S_ISDIR(taken->mode)) return true;
  if (S_ISREG(taken->mode))
    return !agreed || agreed->kind != EntryKind::file || taken->size != agreed->size ||
           taken->mtime_ns != agreed->mtime_ns || (taken->mode & 07777) != agreed->mode;
  if (S_ISLNK(taken->mode))
    return !agreed || agreed->kind != EntryKind::symlink || read_link_at(dir, aside) != agreed->target;
  return false;
}

// Moves the entry at `from` to `to` in the folder, where nothing stands (or, on a file system
// without the flag, only the agent's own temporary name may).
int move_to_free_name(int dir, const std::string& from, const std::string& to) {
  int moved = renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL) moved = renameat(dir, from.c_str(), dir, to.c_str());
  return moved;
}

// Whether the path stands now as a look saw it.
bool still_seen(const Result<FileStatus>& now, const FileStatus& seen) {
  return now && now->mode == seen.mode && now->size == seen.size && now->mtime_ns == seen.mtime_ns;
}

// What stands at the path, `now`, reported: a folder with what is in it, a file once its writer is
// done.
Status report_standing(ServeState& state, std::string_view path, const Result<FileStatus>& now) {
  if (now && S_ISDIR(now->mode)) return scan_subtree(state, path);
  if (pending_contains(state.writes, path)) return {};
  return reconcile_path(state, path);
}

// What stands at the path once a request found it is not what it was decided on, reported before
// the busy answer.
Status busy_with_report(ServeState& state, std::string_view path, const Located& at) {
  if (auto done = report_standing(state, path, lstat_at(at.dir, at.name)); !done) return done;
  return fail(BUSY);
}

// Removes the agreed folder with everything below it, each file or link first taken aside: a write
// the container made to it since the check, or another entry put in its place, is then told by the
// notifications or its status, and it goes back, which cuts the removal short (ENOTEMPTY). The
// agent's own temporary files go as they are.
Status remove_folder_aside(ServeState& state, std::string_view path, int dir, const std::string& name) {
  UniqueFd folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return fail(os_error(errno));
  Status result;
  for (const std::string& child : names_in(folder.get())) {
    std::string child_path = std::string(path) + "/" + child;
    auto st = lstat_at(folder.get(), child);
    if (!st) continue;  // gone meanwhile
    Status removed;
    if (S_ISDIR(st->mode)) {
      removed = remove_folder_aside(state, child_path, folder.get(), child);
    } else if (child.ends_with(TEMP_SUFFIX)) {
      if (unlinkat(folder.get(), child.c_str(), 0) != 0 && errno != ENOENT) removed = fail(os_error(errno));
    } else {
      Located at;
      at.dir = folder.get();
      at.name = child;
      auto aside = take_aside(state, child_path, at);
      if (!aside) {
        removed = fail(aside.error());
      } else if (*aside && (*aside)->unchanged) {
        unlinkat(folder.get(), (*aside)->name.c_str(), 0);
      } else if (*aside) {
        removed = give_back(state, child_path, at, **aside);
        if (removed) removed = fail(os_error(ENOTEMPTY));
      }
    }
    if (!removed && result) result = removed;
  }
  if (!result) return result;
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(os_error(errno));
  return {};
}

}  // namespace

void begin_request(ServeState& state) {
  state.reported_in_request.clear();
  state.request_in_hand = true;
}

void end_request(ServeState& state) {
  state.request_in_hand = false;
  state.reported_in_request.clear();
}

void note_reported_in_request(ServeState& state, std::string_view path) {
  if (state.request_in_hand) state.reported_in_request.emplace_back(path);
}

bool reported_in_request(const ServeState& state, std::string_view path) {
  return std::ranges::any_of(state.reported_in_request, [&](const std::string& p) { return is_under(p, path); });
}

bool reported_above(const ServeState& state, std::string_view path) {
  return std::ranges::any_of(state.reported_in_request,
                             [&](const std::string& p) { return p != path && is_under(path, p); });
}

Result<bool> changed_since_agreed(ServeState& state, std::string_view path, const std::optional<FileStatus>& seen) {
  // A file being written is sent once its writer is done: sent now, half of it would be agreed on.
  // Only below a folder can anything else be written.
  bool folder = seen && S_ISDIR(seen->mode);
  auto being_written = [&] {
    return folder ? pending_at_or_below(state.writes, path) : pending_contains(state.writes, path);
  };
  // A write that landed since the request's first look, within the agreed file's tick of the
  // clock and to its size, is told by its notification alone: they are read first.
  // What they report there makes the look stale: it is not reported again from the look.
  if (seen) {
    if (auto drained = read_inotify_events(state); !drained) return fail(drained.error());
    if (reported_in_request(state, path)) return true;
    // So does a folder above the path reported moved, gone or replaced, where it took the entry
    // looked at along: what the look saw is no longer at the path.
    if (reported_above(state, path) && !still_seen(lstat_path(state.tree, path), *seen)) return true;
  }
  if (being_written()) return true;
  if (auto done = reconcile_seen(state, path, seen); !done) return fail(done.error());
  if (folder)
    if (auto done = reconcile_below(state, path); !done) return fail(done.error());
  // A file that changed while it was sent is being written again, and was reported.
  return reported_in_request(state, path);
}

bool stands_as_recorded(const KnownMap& known, std::string_view path, const std::optional<FileStatus>& seen) {
  std::optional<KnownEntry> recorded = known_get(known, path);
  if (!seen) return !recorded;
  if (S_ISDIR(seen->mode)) return recorded && recorded->kind == EntryKind::directory;
  if (S_ISLNK(seen->mode)) return recorded && recorded->kind == EntryKind::symlink;
  if (S_ISREG(seen->mode))
    return recorded && recorded->kind == EntryKind::file && recorded->size == seen->size &&
           recorded->mtime_ns == seen->mtime_ns;
  return true;
}

Result<std::optional<TakenAside>> take_aside(ServeState& state, std::string_view path, const Located& at) {
  TakenAside taken{temp_name_for(at.name), known_get(state.known, path)};
  if (move_to_free_name(at.dir, at.name, taken.name) != 0) {
    if (errno == ENOENT) return std::optional<TakenAside>();
    return fail(os_error(errno));
  }
  state.set_aside = std::string(path);
  state.set_aside_move_read = false;
  Status drained = read_inotify_events(state);
  state.set_aside.reset();
  if (!drained) return fail(drained.error());
  if (auto st = lstat_at(at.dir, taken.name)) taken.taken = *st;
  taken.written = changed_aside(state, path, taken.agreed, at.dir, taken.name);
  // A folder above reported moved or gone meanwhile took the entry along, out of the path: the
  // request's handle of its folder no longer stands there.
  taken.unchanged = !taken.written && !reported_in_request(state, path) && !reported_above(state, path);
  return std::optional<TakenAside>(std::move(taken));
}

Status give_back(ServeState& state, std::string_view path, const Located& at, const TakenAside& aside) {
  // The move back is the agent's own: taken for an entry moved in, a file would be sent twice. A
  // file system without the flag moves it back where the name is found free.
  int back = renameat2(at.dir, aside.name.c_str(), at.dir, at.name.c_str(), RENAME_NOREPLACE);
  if (back != 0 && errno == EINVAL && !lstat_at(at.dir, at.name))
    back = renameat(at.dir, aside.name.c_str(), at.dir, at.name.c_str());
  if (back == 0) return read_own_notifications(state, {std::string(path)});
  // The container took the free name meanwhile. A folder taken aside cannot be reported as a
  // version and removed: it takes its name back, and the entry made meanwhile takes its place
  // aside, to be reported and removed in turn.
  bool folder = aside.taken && S_ISDIR(aside.taken->mode);
  std::optional<KnownEntry> base = aside.agreed;
  bool written = aside.written;
  if (folder) {
    auto made = lstat_at(at.dir, at.name);
    if (!made || S_ISDIR(made->mode)) return {};
    if (renameat2(at.dir, aside.name.c_str(), at.dir, at.name.c_str(), RENAME_EXCHANGE) != 0) return {};
    written = true;
    base = known_get(state.known, path);
  }
  // The container's newer entry at the name stays: a file made there is another than any recorded
  // at the name, whatever its size and time. What it wrote to the file before is reported first,
  // as a version the supervisor has not seen, unless other reports at the name came first: over
  // the agreed file, or as a new file where something else was agreed (a folder swapped for it).
  if (auto made = lstat_at(at.dir, at.name); !folder && made && S_ISREG(made->mode))
    state.modified.insert(std::string(path));
  if (written && known_get(state.known, path) == base) {
    std::optional<Base> over;
    if (base && base->kind == EntryKind::file) over = Base{base->size, base->mtime_ns};
    if (auto sent = send_file_at(state, 0, path, at.dir, aside.name, over); !sent) return sent;
  }
  unlinkat(at.dir, aside.name.c_str(), 0);
  return {};
}

Status remove_agreed(ServeState& state, std::string_view path, const Located& at, bool keep_unread) {
  auto st = lstat_at(at.dir, at.name);
  if (!st) return {};
  // Only the agreed folder goes as a folder, opened as one: a folder that stands where the check
  // found a file, or anything else where it found the folder, was put there since.
  auto agreed = known_get(state.known, path);
  if (agreed && agreed->kind == EntryKind::directory) {
    if (keep_unread && report_unread(state, path)) return busy_with_report(state, path, at);
    Status removed = remove_folder_aside(state, path, at.dir, at.name);
    if (removed) return removed;
    // Gone meanwhile counts as removed, and another entry at the name is the container's; with the
    // folder still there (an entry below it changed meanwhile), the removal was cut short.
    auto now = lstat_at(at.dir, at.name);
    if (!now && removed.error().code == ENOENT) return {};
    if (now && !S_ISDIR(now->mode)) return busy_with_report(state, path, at);
    return removed;
  }
  if (S_ISDIR(st->mode)) return busy_with_report(state, path, at);
  auto aside = take_aside(state, path, at);
  if (!aside) return fail(aside.error());
  if (!*aside) return {};
  // The name stood free from the move aside on: what stands there now the container made since.
  auto made = lstat_at(at.dir, at.name);
  if ((*aside)->unchanged && !(keep_unread && report_unread(state, path))) {
    unlinkat(at.dir, (*aside)->name.c_str(), 0);
    if (!made) return {};
  } else if (auto given = give_back(state, path, at, **aside); !given) {
    return given;
  }
  // A file made at the name is another than any recorded there, whatever its size and time.
  if (auto now = lstat_at(at.dir, at.name); made && S_ISREG(made->mode) && now && S_ISREG(now->mode))
    state.modified.insert(std::string(path));
  return busy_with_report(state, path, at);
}

bool raced_by_container(int code) {
  return code == EEXIST || code == ENOENT || code == ENOTEMPTY || code == ENOTDIR || code == EISDIR;
}

bool folder_removed(int dir, int code) {
  struct stat st;
  return code == EPERM && fstat(dir, &st) == 0 && st.st_nlink == 0;
}

Status busy_after_race(ServeState& state, std::initializer_list<std::string_view> paths) {
  if (auto drained = read_inotify_events(state); !drained) return drained;
  // The handles the step went through may be of folders moved or gone since: each path is looked
  // at from the root.
  for (std::string_view path : paths)
    if (auto done = report_standing(state, path, lstat_path(state.tree, path)); !done) return done;
  return fail(BUSY);
}

void note_refused_removal(ServeState& state, std::string_view path) { state.refused_removals.emplace(path); }

void forget_refused_removal(ServeState& state, std::string_view path) {
  if (auto refused = state.refused_removals.find(path); refused != state.refused_removals.end())
    state.refused_removals.erase(refused);
}

bool removal_refused(const ServeState& state, std::string_view path) { return state.refused_removals.contains(path); }

bool report_unread(const ServeState& state, std::string_view path) { return known_is_reported(state.known, path); }

bool report_unread_below(const ServeState& state, std::string_view path) {
  return std::ranges::any_of(known_paths_below(state.known, path),
                             [&](const KnownPath& below) { return known_is_reported(state.known, below.path); });
}

void acknowledge_below(ServeState& state, std::string_view path) {
  for (const KnownPath& below : known_paths_below(state.known, path)) known_acknowledge(state.known, below.path);
}

Result<bool> must_keep(ServeState& state, std::string_view path) {
  std::optional<FileStatus> seen;
  if (auto st = lstat_path(state.tree, path)) seen = *st;
  auto changed = changed_since_agreed(state, path, seen);
  if (!changed) return changed;
  return seen && (*changed || !stands_as_recorded(state.known, path, seen));
}

}  // namespace pemrow::sync
