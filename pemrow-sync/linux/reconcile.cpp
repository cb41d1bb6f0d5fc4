#include "pemrow-sync/linux/reconcile.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/dir_cache.h"
#include "pemrow-sync/linux/agreed_check.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

enum class Seen { absent, directory, file, symlink };

Seen seen_as(const std::optional<FileStatus>& st) {
  if (!st) return Seen::absent;
  if (S_ISDIR(st->mode)) return Seen::directory;
  if (S_ISREG(st->mode)) return Seen::file;
  if (S_ISLNK(st->mode)) return Seen::symlink;
  return Seen::absent;
}

std::uint32_t permission_bits(const FileStatus& st) { return st.mode & 07777; }

std::string link_text(ServeState& state, std::string_view path) {
  auto at = locate_cached(state, path);
  if (!at) return {};
  return read_link_at(at->dir, at->name).value_or(std::string{});
}

// Fills the chunk from the file; returns how many bytes were read before the end or a failure.
std::size_t fill(int fd, std::uint8_t* chunk, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, chunk + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

constexpr std::size_t DATA_HEADER = 5;
// Files up to this size are read straight into the queued output.
constexpr std::uint64_t SMALL_FILE = 64 * 1024;

void write_data_header(std::uint8_t* header, std::size_t length) {
  auto body = static_cast<std::uint32_t>(length + 1);
  for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(body >> (8 * i));
  header[4] = 3;
}

// Writes one Data frame of `length` file bytes at `frame` (header included); false when the file
// ended first: the promised bytes still go out, padded with zeros, and the copy is not agreed on.
bool fill_data_frame(int fd, std::uint8_t* frame, std::size_t length) {
  write_data_header(frame, length);
  std::size_t got = fill(fd, frame + DATA_HEADER, length);
  if (got == length) return true;
  std::memset(frame + DATA_HEADER + got, 0, length - got);
  return false;
}

// Where the bytes go through the agent, they go in pieces that stay in the processor's cache.
constexpr std::size_t COPY_PIECE = 128 * 1024;

// Copies up to `length` bytes of the file, from its position, to the output; returns how many came
// from the file before it ended or could not be read. sendfile hands the file's cached pages to the
// output pipe without copying them through the agent, which more than doubles a large Fetch. Where
// the file system or the output refuses it (`direct` is then cleared for the rest of the file), or
// it fails, the bytes are read and written instead: that tells a file that cannot be read (sent
// short, padded by the caller) from an output that cannot be written (the session ends).
Result<std::size_t> copy_file_to_output(int out, int file, std::size_t length, bool& direct,
                                        std::vector<std::uint8_t>& piece) {
  std::size_t got = 0;
  while (direct && got < length) {
    ssize_t n = sendfile(out, file, nullptr, length - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return got;
    if (errno == EINTR) continue;
    direct = false;
  }
  if (got < length && piece.empty()) piece.resize(COPY_PIECE);
  while (got < length) {
    std::size_t want = std::min(piece.size(), length - got);
    std::size_t n = fill(file, piece.data(), want);
    if (n > 0)
      if (auto written = write_all(out, std::span(piece.data(), n)); !written) return fail(written.error());
    got += n;
    if (n < want) break;
  }
  return got;
}

Status write_zeros(int out, std::size_t length) {
  static const std::uint8_t zeros[64 * 1024] = {};
  while (length > 0) {
    std::size_t n = std::min(length, sizeof zeros);
    if (auto written = write_all(out, std::span(zeros, n)); !written) return written;
    length -= n;
  }
  return {};
}

// Whether the path is the agent's own half-written file. A Put through a temporary file leaves the
// target to the container until its rename, so a change there is reported, and the Put told of it.
bool own_incoming_file(ServeState& state, std::string_view path) {
  if (!state.incoming || state.incoming->path != path) return false;
  if (state.incoming->temp) {
    state.incoming->touched = true;
    return false;
  }
  return bool(state.incoming->file);
}

// A folder replaced by a file or a link: what was recorded below it and its watches go with it, as
// the supervisor drops them with the folder when it takes the new kind. A watch kept would follow
// the folder wherever it went, out of the tree too, and no folder made at the name again would get
// one of its own.
void forget_folder(ServeState& state, std::string_view path, const std::optional<KnownEntry>& known) {
  if (!known || known->kind != EntryKind::directory) return;
  known_remove_subtree(state.known, path);
  pending_remove_subtree(state.writes, path);
  forget_watches(state, path);
}

}  // namespace

Status report_made_parents(ServeState& state) {
  for (const std::string& path : std::exchange(state.made_parents, {}))
    if (auto known = known_get(state.known, path); known && known->kind == EntryKind::directory)
      if (auto queued = queue_frame(state.out, Mkdir{0, path, known->mode}); !queued) return queued;
  return {};
}

void note_local_report(ServeState& state, std::string_view path) {
  // A local change reported while the request in hand has made folders may move or fill them: the
  // other side learns of the folders first. A failed write leaves the frames queued, and the
  // report's own send after this one fails the same way.
  if (!state.made_parents.empty()) (void)report_made_parents(state);
  if (state.incoming) state.incoming->reported_meanwhile = true;
  note_reported_in_request(state, path);
}

Status reconcile_path(ServeState& state, std::string_view path, std::optional<FileStatus> status) {
  if (path.empty()) return {};
  if (own_incoming_file(state, path)) return {};
  if (!status) {
    auto st = lstat_cached(state, path);
    if (st) status = *st;
  }
  return reconcile_seen(state, path, status);
}

Status reconcile_seen(ServeState& state, std::string_view path, const std::optional<FileStatus>& status) {
  if (path.empty()) return {};
  if (own_incoming_file(state, path)) return {};
  // Moved aside by the agent a moment ago: gone from its name, but not removed yet.
  if (state.set_aside && *state.set_aside == path) return {};
  Seen seen = seen_as(status);
  if (is_ignored(state.rules, path, seen == Seen::directory)) return {};
  std::optional<KnownEntry> known = known_get(state.known, path);
  // A new entry is told only once its folder is: a folder above it that the container put in place
  // since the notifications were last read (moved there, its move not read yet) is told first.
  if (!known && seen != Seen::absent)
    if (std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
      std::string_view folder = path.substr(0, slash);
      auto above = known_get(state.known, folder);
      if (!above || above->kind != EntryKind::directory)
        if (auto done = reconcile_path(state, folder); !done) return done;
    }
  switch (seen) {
    case Seen::absent: {
      state.modified.erase(std::string(path));
      if (!known) return {};
      note_local_report(state, path);
      if (auto sent = send_frame(state.out, Remove{0, std::string(path)}); !sent) return sent;
      known_remove_subtree(state.known, path);
      pending_remove_subtree(state.writes, path);
      forget_watches(state, path);
      return {};
    }
    case Seen::directory: {
      std::uint32_t mode = permission_bits(*status);
      if (known && known->kind == EntryKind::directory) {
        if (known->mode == mode) return {};
        note_local_report(state, path);
        if (auto sent = send_frame(state.out, Chmod{0, std::string(path), mode}); !sent) return sent;
        known_set_mode(state.known, path, mode);
        known_mark_reported(state.known, path);
        return {};
      }
      note_local_report(state, path);
      if (auto sent = send_frame(state.out, Mkdir{0, std::string(path), mode}); !sent) return sent;
      known_insert(state.known, path, {EntryKind::directory, mode, 0, 0, {}});
      known_mark_reported(state.known, path);
      return {};
    }
    case Seen::file: {
      std::uint32_t mode = permission_bits(*status);
      if (known && known->kind == EntryKind::file) {
        // The file system's clock moves in ticks: a rewrite to the same size within the tick of
        // the last report leaves size and time as they were, and only the write tells of it.
        if (known->size == status->size && known->mtime_ns == status->mtime_ns && !state.modified.contains(path)) {
          if (known->mode == mode) return {};
          note_local_report(state, path);
          if (auto sent = send_frame(state.out, Chmod{0, std::string(path), mode}); !sent) return sent;
          known_set_mode(state.known, path, mode);
          known_mark_reported(state.known, path);
          return {};
        }
        note_local_report(state, path);
        return send_file(state, 0, path, Base{known->size, known->mtime_ns});
      }
      note_local_report(state, path);
      forget_folder(state, path, known);
      if (auto sent = send_file(state, 0, path, std::nullopt); !sent) return sent;
      // A file gone again before it could be read goes out as nothing, and its removal then finds
      // nothing recorded: the folder it replaced is reported gone now, or never.
      bool sent_nothing = !known_get(state.known, path) && !pending_contains(state.writes, path);
      if (known && known->kind == EntryKind::directory && sent_nothing)
        return send_frame(state.out, Remove{0, std::string(path)});
      return {};
    }
    case Seen::symlink: {
      std::string target = link_text(state, path);
      if (known && known->kind == EntryKind::symlink && known->target == target) return {};
      note_local_report(state, path);
      if (auto sent = send_frame(state.out, Symlink{0, std::string(path), target}); !sent) return sent;
      forget_folder(state, path, known);
      known_insert(state.known, path,
                   {EntryKind::symlink, permission_bits(*status), status->mtime_ns, 0, std::move(target)});
      known_mark_reported(state.known, path);
      return {};
    }
  }
  return {};
}

Status send_file(ServeState& state, std::uint64_t id, std::string_view path, std::optional<Base> base) {
  auto at = locate_cached(state, path);
  if (!at) return id == 0 ? Status{} : send_frame(state.out, Remove{id, std::string(path)});
  return send_file_at(state, id, path, at->dir, at->name, base);
}

Status send_file_at(ServeState& state, std::uint64_t id, std::string_view path, int dir, const std::string& name,
                    std::optional<Base> base) {
  UniqueFd file;
  struct stat st;
  // Not blocking: a fifo swapped in since the last look must not stall the session.
  file.reset(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file && fstat(file.get(), &st) != 0) return fail(os_error(errno));
  if (!file || !S_ISREG(st.st_mode)) {
    if (id == 0) return {};
    return send_frame(state.out, Remove{id, std::string(path)});
  }
  return send_open_file(state, id, path, std::move(file), st, base);
}

Status send_open_file(ServeState& state, std::uint64_t id, std::string_view path, UniqueFd file, const struct stat& st,
                      std::optional<Base> base) {
  FileStatus now = status_of(st);
  std::uint32_t mode = now.mode & 07777;
  Put put{id, std::string(path), base ? PutMode::replace : PutMode::create, mode, now.mtime_ns, now.size, base};
  // The Put goes out with the first Data frame, and a small file's one Data frame with the frames
  // queued before it, so that a run of small files shares a write.
  if (auto queued = queue_frame(state.out, put); !queued) return queued;

  bool whole = true;
  if (now.size <= SMALL_FILE) {
    if (now.size > 0) {
      std::vector<std::uint8_t>& queue = state.out.queued;
      std::size_t at = queue.size();
      queue.resize(at + DATA_HEADER + now.size);
      whole = fill_data_frame(file.get(), queue.data() + at, static_cast<std::size_t>(now.size));
    }
    if (auto sent = write_queued_if_full(state.out); !sent) return sent;
  } else {
    bool direct = true;
    std::vector<std::uint8_t> piece;
    for (std::uint64_t remaining = now.size; remaining > 0;) {
      std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(MAX_DATA_CHUNK, remaining));
      std::uint8_t header[DATA_HEADER];
      write_data_header(header, chunk);
      if (auto sent = write_frames_with(state.out, header); !sent) return sent;
      auto copied = copy_file_to_output(state.out.fd, file.get(), chunk, direct, piece);
      if (!copied) return fail(copied.error());
      if (*copied < chunk) {
        whole = false;
        if (auto padded = write_zeros(state.out.fd, chunk - *copied); !padded) return padded;
      }
      remaining -= chunk;
    }
  }
  if (whole) {
    state.modified.erase(std::string(path));
    forget_folder(state, path, known_get(state.known, path));
    known_insert(state.known, path, {EntryKind::file, mode, now.mtime_ns, now.size, {}});
    // A file the supervisor asked for is what it decides on once it has it.
    if (id == 0) known_mark_reported(state.known, path);
  } else {
    // Sent again once it has settled, since no later event may come for it.
    pending_insert(state.writes, path, state.now());
  }
  return {};
}

}  // namespace pemrow::sync
