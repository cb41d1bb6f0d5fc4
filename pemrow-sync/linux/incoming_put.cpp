#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/dir_cache.h"
#include "pemrow-sync/linux/agreed_check.h"
#include "pemrow-sync/linux/reconcile.h"
#include "pemrow-sync/linux/requests.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

timespec split_ns(std::int64_t ns) {
  // Floor division, so that times before 1970 keep a nanosecond part in [0, 1e9).
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  if (rest < 0) rest += 1'000'000'000, --seconds;
  return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// Whether the Put's base names what stands at its target, so that writing it loses nothing the
// supervisor has not seen: with a base, the file recorded with that size and time, standing as
// recorded; without one (a file new to the supervisor), nothing recorded and nothing there.
bool base_holds(const KnownMap& known, const Put& put, const std::optional<FileStatus>& existing) {
  std::optional<KnownEntry> recorded = known_get(known, put.path);
  if (!put.base) return !recorded && !existing;
  return recorded && recorded->kind == EntryKind::file && recorded->size == put.base->size &&
         recorded->mtime_ns == put.base->mtime_ns && existing && S_ISREG(existing->mode) &&
         stands_as_recorded(known, put.path, existing);
}

}  // namespace

std::string temp_name_for(std::string_view name) {
  std::string temp = "." + std::string(name) + std::string(TEMP_SUFFIX);
  if (temp.size() <= NAME_MAX_BYTES) return temp;
  // A long name keeps a readable start (cut on a character boundary) and a hash of the whole.
  std::size_t keep = 200;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char hash[17];
  snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(name)));
  return "." + std::string(name.substr(0, keep)) + "~" + hash + std::string(TEMP_SUFFIX);
}

namespace {

// Looks at the target and, where the Put's base still names what stands there, opens the file the
// bytes go to; otherwise the Put is busy and its bytes are dropped.
Status open_for_put(ServeState& state, const Put& put, IncomingPut& in) {
  // One look at the target serves the check for unreported local changes and the choice of the
  // way of writing; a path whose folders cannot be reached has nothing standing there yet. A file
  // new to both sides (no base, nothing recorded), whatever the Put's mode, needs no look: its way
  // into place refuses a name taken meanwhile (the Put is then busy, and what took it is reported
  // as it comes).
  auto at = locate_cached(state, put.path);
  std::optional<FileStatus> existing;
  bool new_to_both = !put.base && !known_get(state.known, put.path);
  if (at && !new_to_both)
    if (auto st = lstat_at(at->dir, at->name)) existing = *st;
  auto changed = changed_since_agreed(state, put.path, existing);
  if (!changed) return fail(changed.error());
  if (*changed || !base_holds(state.known, put, existing)) {
    in.error = BUSY;
    return {};
  }
  // Every other way writes a temporary file, beside the target or without a name, and the target
  // stays the container's until the file lands: a container's process may open or make the target
  // while the bytes come.
  bool in_place = put.put_mode == PutMode::in_place && existing && S_ISREG(existing->mode);
  std::uint32_t mode = put.mode & 07777;
  bool parents_ready = false;
  if (!at) {
    auto ready = ensure_parents(state, put.path);
    at = ready ? locate(state.tree, put.path) : Result<Located>(fail(ready.error()));
    parents_ready = static_cast<bool>(ready);
  }
  in.before = existing;
  in.new_file = !existing;
  in.keeps_write_time = put.put_mode == PutMode::create;
  if (!at) {
    // The folders made or found were moved or removed by the container as soon as they stood.
    if (parents_ready && raced_by_container(at.error().code)) in.error = busy_after_race(state, {put.path}).error().text;
    else in.error = at.error().text;
    return {};
  }
  in.name = at->name;
  if (at->shared) in.dir = at->shared;
  else if (at->owned) in.dir = std::make_shared<const UniqueFd>(std::move(at->owned));
  else in.dir = std::make_shared<const UniqueFd>(dup(at->dir));
  int fd = -1;
  if (in_place) {
    fd = openat(in.dir->get(), in.name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } else {
    in.temp = temp_name_for(in.name);
    // A new file is best written without a name: linked into place, it costs neither the temporary
    // name's making and move nor the notifications of them, and is still never seen half written.
    if (in.new_file && !state.unnamed_refused) {
      fd = openat(in.dir->get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
      in.unnamed = fd >= 0;
      // The watches pass over what is done to a file without a name but the change of its time,
      // which the kernel tells under this name.
      struct stat st;
      if (in.unnamed && !in.keeps_write_time && fstat(fd, &st) == 0) {
        in.unnamed_name = unnamed_name_of(put.path, st.st_ino);
        state.unnamed_names.insert(in.unnamed_name);
      }
      // A file system (or kernel) without unnamed files is asked once a session.
      if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) state.unnamed_refused = true;
    }
    if (!in.unnamed && (!in.new_file || state.unnamed_refused))
      fd = openat(in.dir->get(), in.temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  if (fd < 0) {
    int code = errno;
    // The target or its folder taken away, or a folder put at the target, since the look. The
    // temporary file's name is the agent's own: one that stands there is left from an earlier
    // session, and is cleared with this Put's failure.
    if ((code != EEXIST && raced_by_container(code)) || folder_removed(in.dir->get(), code))
      in.error = busy_after_race(state, {put.path}).error().text;
    else in.error = os_error_text(code);
    return {};
  }
  in.file.reset(fd);
  in.mode = mode;
  return {};
}

}  // namespace

// The owner goes first, and the bits are then set whatever they were: a change of owner clears the
// set-user and set-group bits.
bool take_owner_and_mode(std::uint32_t uid, std::uint32_t gid, int fd, std::uint32_t mode, struct stat& st) {
  bool changed = false;
  if (st.st_uid != uid || st.st_gid != gid) changed = fchown(fd, uid, gid) == 0;
  if (changed || (st.st_mode & 07777) != mode) changed = fchmod(fd, mode) == 0 || changed;
  return !changed || fstat(fd, &st) == 0;
}

// A link is never made over a name. Without the right to link the file itself, it is linked
// through its /proc name.
int link_unnamed(int fd, int dir, const std::string& name) {
  if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int code = errno;
  if (code == ENOENT && access("/proc/self/fd", F_OK) != 0) return ENOSYS;
  return code;
}

// Moved aside first and looked at there: a look and then a removal by name would remove what the
// container put at the name between the two. The name aside is the file's own, named after its
// node: the file's usual temporary name may hold an earlier session's file, which would keep it
// from moving, and is a name other steps use, where an entry put after the look would be what the
// removal takes.
void withdraw_new_file(int dir, const std::string& name, std::uint64_t ino, const FileStatus& made) {
  std::string aside = temp_name_for(name + "~" + std::to_string(ino));
  int moved = renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: the temporary name is the agent's own.
  if (moved != 0 && errno == EINVAL) moved = renameat(dir, name.c_str(), dir, aside.c_str());
  if (moved != 0) return;
  struct stat st;
  if (fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == ino) {
    FileStatus now = status_of(st);
    if (now.size == made.size && now.mtime_ns == made.mtime_ns) {
      unlinkat(dir, aside.c_str(), 0);
      return;
    }
  }
  // The container's (put in its place, or written): back at its name. Where the container has
  // taken the name again meanwhile, it is left under the temporary name rather than replace that.
  if (renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0 && errno == EINVAL &&
      fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    renameat(dir, aside.c_str(), dir, name.c_str());
}

void tell_watchers_written(int dir, const std::string& name) {
  int fd = openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

int set_write_time(int fd, std::int64_t mtime_ns) {
  timespec times[2] = {{0, UTIME_OMIT}, split_ns(mtime_ns)};
  return futimens(fd, times) == 0 ? 0 : errno;
}

std::string unnamed_name_of(std::string_view path, std::uint64_t ino) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1)) + "#" + std::to_string(ino);
}

Status begin_put(ServeState& state, const Put& put) {
  if (auto drained = read_inotify_events(state); !drained) return drained;

  IncomingPut in;
  in.path = put.path;
  in.id = put.id;
  in.remaining = put.size;
  in.mtime_ns = put.mtime_ns;
  if (pending_contains(state.writes, put.path)) in.error = BUSY;
  else if (auto opened = open_for_put(state, put, in); !opened) return opened;
  state.incoming = std::move(in);
  if (put.size == 0) return finish_put(state, std::nullopt);
  return {};
}

Status receive_data(ServeState& state, std::string_view bytes) {
  if (!state.incoming) return fail("file bytes without a Put");
  IncomingPut& in = *state.incoming;
  std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(in.remaining, bytes.size()));
  if (in.file && !in.error) {
    auto written = write_all(in.file.get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), take));
    if (!written) in.error = written.error().text;
  }
  in.remaining -= take;
  if (in.remaining == 0) return finish_put(state, std::nullopt);
  return {};
}

Result<PipeTake> receive_data_from(ServeState& state, int input_fd, std::size_t most, std::span<std::uint8_t> scratch) {
  if (!state.incoming) return fail("file bytes without a Put");
  IncomingPut& in = *state.incoming;
  most = static_cast<std::size_t>(std::min<std::uint64_t>(most, in.remaining));
  if (in.file && !in.error && !state.splice_refused) {
    ssize_t n = splice(input_fd, nullptr, in.file.get(), nullptr, most, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
      in.remaining -= static_cast<std::size_t>(n);
      if (in.remaining == 0)
        if (auto done = finish_put(state, std::nullopt); !done) return fail(done.error());
      return PipeTake{static_cast<std::size_t>(n), false};
    }
    if (n == 0) return PipeTake{0, true};
    if (errno == EAGAIN || errno == EINTR) return PipeTake{};
    // Neither kind of failure takes bytes from the pipe: they are read below, and written or dropped
    // as receive_data does.
    if (errno == EINVAL) state.splice_refused = true;
    else in.error = os_error_text(errno);
  }
  ssize_t n = read(input_fd, scratch.data(), std::min(most, scratch.size()));
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return PipeTake{};
    return fail(os_error(errno));
  }
  if (n == 0) return PipeTake{0, true};
  auto bytes = std::string_view(reinterpret_cast<const char*>(scratch.data()), static_cast<std::size_t>(n));
  if (auto taken = receive_data(state, bytes); !taken) return fail(taken.error());
  return PipeTake{static_cast<std::size_t>(n), false};
}

namespace {

// Whether the target stands as it did when the Put began: both absent, or the same entry, of the
// same kind, bits, size and time. A container's save within the agreed file's tick of the clock, at
// its size, since the notifications were last read leaves only another entry at the name to tell of
// it.
bool unchanged(const Result<FileStatus>& now, const std::optional<FileStatus>& before) {
  if (!now || !before) return !now && !before;
  return now->ino == before->ino && now->mode == before->mode && now->size == before->size &&
         now->mtime_ns == before->mtime_ns;
}

// Whether the target's folder still stands at the target's path: a move or removal of it, reported
// while the bytes came, came before this Put's answer, so the Put must not be answered as done
// where it was asked. Looked at only then, as walking the path costs a look per folder.
bool folder_in_place(ServeState& state, const IncomingPut& in) {
  return !in.reported_meanwhile || folder_stands_at(state.tree, in.path, in.dir->get());
}

enum class Placed { done, container_changed, unsupported };

// Links the unnamed file at the target, which nothing may have taken meanwhile; where it cannot be
// linked at all, new files take a temporary name for the rest of the session.
Result<Placed> link_into_place(ServeState& state, const IncomingPut& in) {
  int dir = in.dir->get();
  int failed = link_unnamed(in.file.get(), dir, in.name);
  if (failed == 0) {
    tell_watchers_written(dir, in.name);
    return Placed::done;
  }
  if (raced_by_container(failed)) return Placed::container_changed;
  if (failed == ENOSYS) {
    state.unnamed_refused = true;
    failed = ENOENT;
  }
  return fail(os_error(failed));
}

// Moves the temporary file into the target's place unless the container changed the target since
// the Put began. A look at the target and then a rename would leave a moment between the two in
// which a container's write is overwritten unseen, so the target is also looked at after the move:
// the two are exchanged in one step and the version taken out is looked at. A file changed there
// is reported before the answer, so that the supervisor, whose version now stands, keeps the
// container's as a conflict: putting it back would itself race the container, which may already
// be replacing the supervisor's file. A folder changed there is put back. Where nothing stood, the
// move fails rather than replace what the container made meanwhile.
Result<Placed> move_into_place(ServeState& state, const IncomingPut& in) {
  int dir = in.dir->get();
  const char* temp = in.temp->c_str();
  const char* name = in.name.c_str();
  if (in.unnamed) return link_into_place(state, in);
  if (!in.before) {
    if (renameat2(dir, temp, dir, name, RENAME_NOREPLACE) != 0) {
      if (raced_by_container(errno)) return Placed::container_changed;
      if (errno != EINVAL && errno != ENOSYS) return fail(os_error(errno));
      // A file system without the flag: a hard link is never made over an existing name either.
      if (linkat(dir, temp, dir, name, 0) != 0)
        return raced_by_container(errno) ? Result<Placed>(Placed::container_changed) : fail(os_error(errno));
      unlinkat(dir, temp, 0);
    }
    return Placed::done;
  }
  if (renameat2(dir, temp, dir, name, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return Placed::container_changed;
    if (errno == EINVAL) return Placed::unsupported;
    return fail(os_error(errno));
  }
  // The container may have moved the folder away just before the exchange: the new version is
  // then where the folder went, not at the Put's path (out of the tree, maybe). The container's
  // version goes back to its name there, and the Put's is removed with the failure.
  if (!folder_stands_at(state.tree, in.path, dir)) {
    if (renameat2(dir, temp, dir, name, RENAME_EXCHANGE) != 0) return fail(os_error(errno));
    return Placed::container_changed;
  }
  auto taken_out = lstat_at(dir, *in.temp);
  if (!unchanged(taken_out, in.before)) {
    if (taken_out && S_ISREG(taken_out->mode)) {
      std::optional<Base> base;
      if (auto known = known_get(state.known, in.path); known && known->kind == EntryKind::file)
        base = Base{known->size, known->mtime_ns};
      if (auto sent = send_file_at(state, 0, in.path, dir, *in.temp, base); !sent) return fail(sent.error());
    } else {
      if (renameat2(dir, temp, dir, name, RENAME_EXCHANGE) != 0) return fail(os_error(errno));
      return Placed::container_changed;
    }
  }
  if (S_ISDIR(in.before->mode)) forget_dir_handles(state);
  if (auto removed = remove_at(dir, *in.temp); !removed) return fail(removed.error());
  return Placed::done;
}

// A temporary file must not outlive a failure; an unnamed one goes with its descriptor.
void remove_temporary(const IncomingPut& in) {
  if (in.temp && !in.unnamed) unlinkat(in.dir->get(), in.temp->c_str(), 0);
}

}  // namespace

Status finish_put(ServeState& state, std::optional<std::string> cut_short) {
  if (!state.incoming) return {};
  // The container's changes to the target up to now are read before the rename may replace it.
  if (state.incoming->temp && state.incoming->file && !state.incoming->error && !cut_short)
    if (auto drained = read_inotify_events(state); !drained) return drained;
  IncomingPut in = std::move(*state.incoming);
  state.incoming.reset();
  std::optional<std::string> failure = in.error ? in.error : cut_short;
  // The temporary file as the Put leaves it, before it goes where the container can change it: that
  // is what the supervisor and the agent agree on, a change the container makes after the move is
  // the container's, and reported.
  std::optional<FileStatus> written;
  std::uint64_t written_ino = 0;
  if (in.file) {
    if (in.temp && !in.keeps_write_time && !failure)
      if (int failed = set_write_time(in.file.get(), in.mtime_ns)) failure = os_error_text(failed);
    struct stat st;
    if (!failure) {
      if (fstat(in.file.get(), &st) == 0 && take_owner_and_mode(state.uid, state.gid, in.file.get(), in.mode, st)) {
        written = status_of(st);
        written_ino = st.st_ino;
      } else {
        failure = os_error_text(errno);
      }
    }
    // An unnamed file is linked through its descriptor.
    if (!in.unnamed) in.file.reset();
  }
  if (failure) {
    remove_temporary(in);
    return send_done(state, in.id, Status(fail(*failure)));
  }
  if (!folder_in_place(state, in)) {
    // The supervisor keeps its version as a conflict, and no file of the Put's stays in the moved
    // folder without a report.
    remove_temporary(in);
    return send_done(state, in.id, Status(fail(BUSY)));
  }
  if (in.temp) {
    // Where nothing stood, the move itself refuses a name taken meanwhile; over a file, what stands
    // is looked at first.
    std::optional<FileStatus> standing;
    bool changed = in.touched;
    if (in.before && !changed) {
      auto st = lstat_at(in.dir->get(), in.name);
      if (st) standing = *st;
      changed = !unchanged(st, in.before);
    }
    if (changed) {
      // The container changed the file (or put a folder there) while the bytes came: its version
      // stays, is reported, and the supervisor is told, as for a file being written.
      remove_temporary(in);
      return send_done(state, in.id, Status(fail(BUSY)));
    }
    auto placed = move_into_place(state, in);
    if (placed && *placed == Placed::unsupported) {
      // A file system without exchange: the look above and a rename.
      if (standing && S_ISDIR(standing->mode)) {
        (void)remove_at(in.dir->get(), in.name);
        forget_dir_handles(state);
      }
      if (renameat(in.dir->get(), in.temp->c_str(), in.dir->get(), in.name.c_str()) != 0)
        placed = raced_by_container(errno) ? Result<Placed>(Placed::container_changed) : fail(os_error(errno));
    }
    if (placed && *placed == Placed::container_changed) {
      // What the container made or left at the target, or where its folder stood, is reported
      // before the answer.
      remove_temporary(in);
      return send_done(state, in.id, busy_after_race(state, {in.path}));
    }
    if (!placed) {
      remove_temporary(in);
      return send_done(state, in.id, Status(fail(placed.error().text)));
    }
    // The notifications were read before the placement, but the container may have moved the
    // folder away since, before the new file landed or just after: the file is then where the
    // folder went, not at the Put's path, and goes again. The move is reported before the answer.
    if (!in.before && written && !folder_stands_at(state.tree, in.path, in.dir->get())) {
      withdraw_new_file(in.dir->get(), in.name, written_ino, *written);
      return send_done(state, in.id, busy_after_race(state, {in.path}));
    }
  }
  Result<FileStatus> stored = written ? Result<FileStatus>(*written) : lstat_at(in.dir->get(), in.name);
  if (stored) known_insert(state.known, in.path, {EntryKind::file, stored->mode & 07777, stored->mtime_ns, stored->size, {}});
  if (stored) known_mark_supervisors(state.known, in.path);
  auto done = send_done(state, in.id, stored);
  if (!done) return done;
  // What the record now holds is the Put's file. Writes to the target that the notifications still
  // hold came before it landed (or are the Put's own, written in place): the Put replaced them, or
  // the version it took out was reported. Read with the next ones, they count as no rewrite of
  // the new file.
  state.modified.erase(in.path);
  if (in.unnamed) note_own_link(state, in.path);
  else note_own_placement(state, in.path);
  return {};
}

void abandon_put(ServeState& state) {
  if (!state.incoming) return;
  IncomingPut& in = *state.incoming;
  in.file.reset();
  remove_temporary(in);
  state.incoming.reset();
}

}  // namespace pemrow::sync
