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

// Whether the file moved aside holds a change the container made to the agreed one before the
// move (a write, a mode, or another file put in its place), as the notifications read since, or
// the file's own status, tell.
bool changed_aside(const ServeState& state, std::string_view path, const std::optional<KnownEntry>& agreed, int dir,
                   const std::string& aside) {
  if (state.modified.contains(path)) return true;
  auto taken = lstat_at(dir, aside);
  return !taken || !agreed || agreed->kind != EntryKind::file || !S_ISREG(taken->mode) ||
         taken->size != agreed->size || taken->mtime_ns != agreed->mtime_ns || (taken->mode & 07777) != agreed->mode;
}

// Whether a local change of a folder above the path has been reported while the request is in hand.
bool reported_above(const ServeState& state, std::string_view path) {
  return std::ranges::any_of(state.reported_in_request,
                             [&](const std::string& p) { return p != path && is_under(path, p); });
}

// Whether the path stands now as a look saw it.
bool still_seen(const Result<FileStatus>& now, const FileStatus& seen) {
  return now && now->mode == seen.mode && now->size == seen.size && now->mtime_ns == seen.mtime_ns;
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

Status remove_agreed(ServeState& state, std::string_view path, const Located& at) {
  auto st = lstat_at(at.dir, at.name);
  if (!st) return {};
  if (!S_ISREG(st->mode)) return remove_at(at.dir, at.name);
  std::optional<KnownEntry> agreed = known_get(state.known, path);
  std::string aside = temp_name_for(at.name);
  if (renameat2(at.dir, at.name.c_str(), at.dir, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return {};
    // A file system without the flag: removed where it stands, as checked.
    if (errno == EINVAL) return remove_at(at.dir, at.name);
    return fail(os_error(errno));
  }
  state.set_aside = std::string(path);
  Status drained = read_inotify_events(state);
  state.set_aside.reset();
  if (!drained) return drained;
  bool written = changed_aside(state, path, agreed, at.dir, aside);
  // The name stood free from the move aside on: what stands there now the container made since.
  auto made = lstat_at(at.dir, at.name);
  if (!written && !reported_in_request(state, path)) {
    unlinkat(at.dir, aside.c_str(), 0);
    if (!made) return {};
  } else if (!made && renameat2(at.dir, aside.c_str(), at.dir, at.name.c_str(), RENAME_NOREPLACE) == 0) {
    // The move back is the agent's own: taken for a file moved in, the file would be sent twice.
    if (auto read = read_own_notifications(state, {std::string(path)}); !read) return read;
  } else {
    // The container's newer entry at the name stays. What it wrote to the file before is reported
    // first, as a version the supervisor has not seen, unless other reports at the name came first.
    if (written && agreed && known_get(state.known, path) == agreed) {
      Base base{agreed->size, agreed->mtime_ns};
      if (auto sent = send_file_at(state, 0, path, at.dir, aside, base); !sent) return sent;
    }
    unlinkat(at.dir, aside.c_str(), 0);
  }
  // A file made at the name is another than any recorded there, whatever its size and time.
  if (made && S_ISREG(made->mode)) state.modified.insert(std::string(path));
  // What stands is reported before the answer: a folder with what is in it, a file once its writer
  // is done.
  if (made && S_ISDIR(made->mode)) {
    if (auto done = scan_subtree(state, path); !done) return done;
  } else if (!pending_contains(state.writes, path)) {
    if (auto done = reconcile_path(state, path); !done) return done;
  }
  return fail(BUSY);
}

Result<bool> must_keep(ServeState& state, std::string_view path) {
  std::optional<FileStatus> seen;
  if (auto st = lstat_path(state.tree, path)) seen = *st;
  auto changed = changed_since_agreed(state, path, seen);
  if (!changed) return changed;
  return seen && (*changed || !stands_as_recorded(state.known, path, seen));
}

}  // namespace pemrow::sync
