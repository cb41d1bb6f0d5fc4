#include "standin/shares/host_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/sync/ignore/ignore.h"
#include "core/sync/proto/os_error.h"
#include "standin/shares/conflict_copy.h"

namespace pemrow::standin {
namespace {

Error failed(std::string_view step, std::string_view path, int code) {
  return with_context(fmt::format("{} {}", step, path), sync::os_error(code));
}

// The user's umask, read without changing it (umask() sets it for every thread at once).
mode_t user_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// A mode from the container as the host may take it: never set-user-id or set-group-id, and
// never writable by group or others where the user's umask withholds that.
std::uint32_t allowed_mode(std::uint32_t mode) { return mode & 07777 & ~06000u & ~(user_umask() & 0022u); }

std::string temp_name(const std::string& name) { return fmt::format(".{}{}", name, sync::TEMP_SUFFIX); }

// Puts a temporary entry of `at.dir` in place of `name`, replacing a folder that stands there.
// Whether the entry `status` (none: nothing) is the one `expected` names.
bool is_expected(const Result<sync::FileStatus>& status, const std::optional<std::string>& link_target,
                 const std::optional<EntryRecord>& expected) {
  if (!status || !expected) return !status && !expected;
  switch (expected->kind) {
    case sync::EntryKind::directory: return S_ISDIR(status->mode);
    case sync::EntryKind::file:
      return S_ISREG(status->mode) && status->size == expected->size && status->mtime_ns == expected->mtime_ns;
    case sync::EntryKind::symlink: return S_ISLNK(status->mode) && link_target == expected->target;
    default: return false;
  }
}

// Puts `temp` in place of `name` only while `name` still holds what the caller decided on: nothing
// (the move refuses a name taken meanwhile), an emptied folder (removed only while empty), or a
// file or link (exchanged in one step, and the one taken out looked at: another is put back).
Result<bool> swap_in(const sync::Located& at, const std::string& temp, const std::string& name,
                     const std::optional<EntryRecord>& expected, std::string_view path) {
  if (expected && expected->kind == sync::EntryKind::directory) {
    if (unlinkat(at.dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) return false;
      return fail(failed("replace", path, errno));
    }
  }
  if (!expected || expected->kind == sync::EntryKind::directory) {
    if (renameat2(at.dir, temp.c_str(), at.dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL) return fail(failed("rename into", path, errno));
    // A file system without the flag: a hard link is never made over a name either.
    if (linkat(at.dir, temp.c_str(), at.dir, name.c_str(), 0) != 0) {
      if (errno == EEXIST) return false;
      return fail(failed("rename into", path, errno));
    }
    unlinkat(at.dir, temp.c_str(), 0);
    return true;
  }
  if (renameat2(at.dir, temp.c_str(), at.dir, name.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return false;  // gone meanwhile: decided again
    if (errno != EINVAL) return fail(failed("rename into", path, errno));
    if (renameat(at.dir, temp.c_str(), at.dir, name.c_str()) != 0) return fail(failed("rename into", path, errno));
    return true;
  }
  auto taken = sync::lstat_at(at.dir, temp);
  std::optional<std::string> target;
  if (taken && S_ISLNK(taken->mode)) target = sync::read_link_at(at.dir, temp).value_or("");
  if (is_expected(taken, target, expected)) {
    (void)sync::remove_at(at.dir, temp);
    return true;
  }
  // Changed since the decision: it goes back where it stood, and the new entry to its temporary name.
  if (renameat2(at.dir, temp.c_str(), at.dir, name.c_str(), RENAME_EXCHANGE) != 0) return fail(failed("put back", path, errno));
  return false;
}

// Removes the entry at `name` only while it is the one looked at (`seen`): a removal by name would
// take whatever the host saved there since the look. Moved aside first and looked at there; the
// host's entry (a file saved over it, a folder put there) goes back and stays.
Result<bool> remove_looked_at(int dir, const std::string& name, const std::string& path, const struct stat& seen) {
  std::string aside = temp_name(name);
  int moved = renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: the temporary name is the mirror's own.
  if (moved != 0 && errno == EINVAL) moved = renameat(dir, name.c_str(), dir, aside.c_str());
  if (moved != 0) {
    if (errno == ENOENT) return true;
    return fail(failed("remove", path, errno));
  }
  struct stat taken;
  bool same = fstatat(dir, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 && taken.st_dev == seen.st_dev &&
              taken.st_ino == seen.st_ino && taken.st_size == seen.st_size && taken.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
              taken.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
  if (same) {
    if (unlinkat(dir, aside.c_str(), 0) == 0 || errno == ENOENT) return true;
    return fail(failed("remove", path, errno));
  }
  if (renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return false;
  int code = errno;
  // Without the flag: looked at just before, the narrowest window it allows.
  if (code == EINVAL && !sync::lstat_at(dir, name)) code = renameat(dir, aside.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
  if (code != 0) return fail(failed("put back", path, code));
  return false;
}

Result<bool> remove_allowed_at(int dir, const std::string& name, const std::string& path,
                                const std::function<bool(const std::string&)>& may_remove) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    return fail(failed("remove", path, errno));
  }
  bool allowed = may_remove(path);
  if (!S_ISDIR(st.st_mode)) {
    if (!allowed) return false;
    return remove_looked_at(dir, name, path, st);
  }
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The host removed the folder since the look (gone), or put another entry there (it stays).
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) return false;
  if (fd < 0) return fail(failed("remove", path, errno));
  DIR* listing = fdopendir(fd);
  if (!listing) {
    int code = errno;
    close(fd);
    return fail(failed("remove", path, code));
  }
  std::vector<std::string> children;
  while (dirent* entry = readdir(listing)) {
    std::string_view child = entry->d_name;
    if (child != "." && child != "..") children.emplace_back(child);
  }
  bool emptied = true;
  for (const std::string& child : children) {
    auto removed = remove_allowed_at(dirfd(listing), child, path + "/" + child, may_remove);
    if (!removed) {
      closedir(listing);
      return removed;
    }
    emptied = emptied && *removed;
  }
  closedir(listing);
  if (!emptied || !allowed) return false;
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  // The host put something into the folder after it was listed, or a file at its name: it stays.
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) return false;
  return fail(failed("remove", path, errno));
}

// A folder on the way gone (ENOENT), wherever the error says so in its causes.
bool is_missing(const Error& error) {
  for (const Error* at = &error; at; at = at->cause.get())
    if (at->code == ENOENT) return true;
  return false;
}

Result<sync::Located> locate_with_parents(sync::Tree& host, std::string_view path, std::vector<MadeFolder>* made = nullptr) {
  auto folders = make_parents(host, path);
  if (!folders) return fail(folders.error());
  if (made) made->insert(made->end(), folders->begin(), folders->end());
  auto at = sync::locate(host, path);
  if (!at) return fail(with_context(fmt::format("reach {}", path), at.error()));
  return at;
}

}  // namespace

Result<std::vector<MadeFolder>> make_parents(sync::Tree& host, std::string_view path) {
  std::vector<MadeFolder> made;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    std::string_view folder = path.substr(0, slash);
    auto status = sync::lstat_path(host, folder);
    if (status && S_ISDIR(status->mode)) continue;
    // A link refuses the path for good; a file in the way is the host's, put there since the look.
    if (status) return fail(failed("make folder", folder, S_ISLNK(status->mode) ? ELOOP : ENOTDIR));
    if (status.error().code != ENOENT) return fail(with_context(fmt::format("make folder {}", folder), status.error()));
    auto at = sync::locate(host, folder);
    if (!at) return fail(with_context(fmt::format("make folder {}", folder), at.error()));
    if (mkdirat(at->dir, at->name.c_str(), 0755) != 0) {
      if (errno != EEXIST) return fail(failed("make folder", folder, errno));
      continue;  // the host made it meanwhile: its own
    }
    struct stat st;
    if (fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) made.push_back({std::string(folder), st.st_dev, st.st_ino});
  }
  return made;
}

Result<IncomingFile> begin_file(sync::Tree& host, std::string_view path, std::uint32_t mode,
                                const std::function<void()>& folders_made) {
  // A folder of the path that the host removes while the file is begun (`rm -rf` crossing the
  // container's writes into it) is made again: the container's file is a creation the removal
  // does not beat. A host that goes on removing it ends the tries with the failure.
  std::vector<MadeFolder> made;
  for (int attempt = 1;; ++attempt) {
    auto at = locate_with_parents(host, path, &made);
    if (at && folders_made) folders_made();
    int fd = -1;
    std::string temp;
    if (at) {
      temp = temp_name(at->name);
      // A temporary file left by an earlier receipt is ours to replace.
      unlinkat(at->dir, temp.c_str(), 0);
      fd = openat(at->dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, allowed_mode(mode));
    }
    if (fd >= 0) {
      fchmod(fd, allowed_mode(mode));
      return IncomingFile{std::move(*at), std::move(temp), sync::UniqueFd(fd), std::move(made)};
    }
    Error error = at ? failed("write", path, errno) : at.error();
    if (attempt == 8 || !is_missing(error)) return fail(std::move(error));
  }
}

Status write_chunk(IncomingFile& incoming, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(incoming.file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(failed("write", incoming.at.name, n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool folder_removed(const IncomingFile& incoming) {
  struct stat st;
  return fstat(incoming.at.dir, &st) == 0 && st.st_nlink == 0;
}

Result<IncomingFile> begin_again(sync::Tree& host, const IncomingFile& incoming, std::string_view path, std::uint32_t mode) {
  auto again = begin_file(host, path, mode);
  if (!again) return again;
  char chunk[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t n = pread(incoming.file.get(), chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      discard_file(*again);
      return fail(failed("read the receipt of", path, code));
    }
    if (n == 0) return again;
    if (auto written = write_chunk(*again, std::string_view(chunk, static_cast<std::size_t>(n))); !written) {
      discard_file(*again);
      return fail(written.error());
    }
    at += n;
  }
}

Result<bool> remove_expected(sync::Tree& host, std::string_view path, const EntryRecord& expected) {
  auto at = sync::locate(host, path);
  if (!at) return fail(with_context(fmt::format("reach {}", path), at.error()));
  // Moved aside under the transfer's temporary name and looked at there: what the host changed in
  // the meantime goes back.
  std::string aside = temp_name(at->name);
  if (renameat2(at->dir, at->name.c_str(), at->dir, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return true;
    return fail(failed("remove", path, errno));
  }
  auto taken = sync::lstat_at(at->dir, aside);
  std::optional<std::string> target;
  if (taken && S_ISLNK(taken->mode)) target = sync::read_link_at(at->dir, aside).value_or("");
  if (is_expected(taken, target, expected)) {
    if (auto removed = sync::remove_at(at->dir, aside); !removed) return fail(removed.error());
    return true;
  }
  if (renameat2(at->dir, aside.c_str(), at->dir, at->name.c_str(), RENAME_NOREPLACE) != 0) return fail(failed("put back", path, errno));
  return false;
}

Result<std::optional<sync::FileStatus>> place_file(IncomingFile& incoming, std::int64_t mtime_ns, const std::string& name,
                                                   const std::optional<EntryRecord>& expected) {
  std::int64_t seconds = mtime_ns / 1'000'000'000, nanos = mtime_ns % 1'000'000'000;
  if (nanos < 0) seconds -= 1, nanos += 1'000'000'000;
  timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
  if (futimens(incoming.file.get(), times) != 0) return fail(failed("set the time of", name, errno));
  struct stat st;
  if (fstat(incoming.file.get(), &st) != 0) return fail(failed("read", name, errno));
  auto placed = swap_in(incoming.at, incoming.temp, name, expected, name);
  if (!placed) return fail(placed.error());
  if (!*placed) return std::optional<sync::FileStatus>();
  incoming.file.reset();
  incoming.temp.clear();
  return std::optional(sync::status_of(st));
}

namespace {

// Both read from where they stand to their ends.
bool same_contents(int received, int kept) {
  char a[64 * 1024], b[64 * 1024];
  while (true) {
    ssize_t n = read(received, a, sizeof a);
    if (n < 0) return false;
    std::size_t filled = 0;
    while (filled < static_cast<std::size_t>(n)) {
      ssize_t m = read(kept, b + filled, static_cast<std::size_t>(n) - filled);
      if (m <= 0) return false;
      filled += static_cast<std::size_t>(m);
    }
    if (std::memcmp(a, b, filled) != 0) return false;
    if (n == 0) return read(kept, b, 1) == 0;
  }
}

sync::UniqueFd open_received(const IncomingFile& incoming) {
  return sync::UniqueFd(openat(incoming.at.dir, incoming.temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

bool same_bytes(const IncomingFile& incoming, sync::Tree& host, std::string_view path) {
  sync::UniqueFd received = open_received(incoming);
  auto kept = sync::open_beneath(host, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  return received.get() >= 0 && kept && same_contents(received.get(), kept->get());
}

bool same_bytes_as(const IncomingFile& incoming, std::string_view name) {
  sync::UniqueFd received = open_received(incoming);
  sync::UniqueFd kept(openat(incoming.at.dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat received_status, kept_status;
  return received.get() >= 0 && kept.get() >= 0 && fstat(received.get(), &received_status) == 0 &&
         fstat(kept.get(), &kept_status) == 0 && S_ISREG(kept_status.st_mode) && received_status.st_size == kept_status.st_size &&
         same_contents(received.get(), kept.get());
}

bool same_files(sync::Tree& host, std::string_view a, std::string_view b) {
  auto first = sync::open_beneath(host, a, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  auto second = sync::open_beneath(host, b, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  return first && second && same_contents(first->get(), second->get());
}

namespace {

// Whether a conflict copy of `name` in the folder `dir` holds the bytes of the file `open_file`
// opens (once for its size, then again for each comparison).
bool copy_beside(int dir, std::string_view name, const std::function<sync::UniqueFd()>& open_file) {
  struct stat file_status;
  if (sync::UniqueFd file = open_file(); file.get() < 0 || fstat(file.get(), &file_status) != 0) return false;
  int folder = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = folder >= 0 ? fdopendir(folder) : nullptr;
  if (!listing) {
    if (folder >= 0) close(folder);
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    if (!is_conflict_copy_of(entry->d_name, name)) continue;
    sync::UniqueFd beside(openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (beside.get() < 0 || fstat(beside.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != file_status.st_size) continue;
    sync::UniqueFd file = open_file();
    if (file.get() >= 0 && same_contents(file.get(), beside.get())) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

}  // namespace

bool lies_beside(const IncomingFile& incoming, std::string_view name) {
  return copy_beside(incoming.at.dir, name, [&] { return open_received(incoming); });
}

bool lies_beside(sync::Tree& host, std::string_view path, std::string_view beside) {
  auto at = sync::locate(host, beside);
  if (!at) return false;
  return copy_beside(at->dir, at->name, [&] {
    auto file = sync::open_beneath(host, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return file ? std::move(*file) : sync::UniqueFd();
  });
}

void discard_file(IncomingFile& incoming) {
  incoming.file.reset();
  if (!incoming.temp.empty() && incoming.at.dir >= 0) unlinkat(incoming.at.dir, incoming.temp.c_str(), 0);
  incoming.temp.clear();
}

void remove_folders_made(sync::Tree& host, const std::vector<MadeFolder>& made) {
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    auto at = sync::locate(host, folder->path);
    struct stat st;
    if (!at || fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode) || st.st_dev != folder->dev || st.st_ino != folder->ino) return;
    if (unlinkat(at->dir, at->name.c_str(), AT_REMOVEDIR) != 0) return;
  }
}

Status make_folder(sync::Tree& host, std::string_view path, std::uint32_t mode, const std::optional<EntryRecord>& expected) {
  auto at = locate_with_parents(host, path);
  if (!at) return fail(at.error());
  auto existing = sync::lstat_at(at->dir, at->name);
  if (existing && S_ISDIR(existing->mode)) return {};
  if (existing) {
    // What the host put there since the decision stays: the name counts as taken.
    if (!expected) return fail(failed("make folder", path, EEXIST));
    auto removed = remove_expected(host, path, *expected);
    if (!removed) return fail(removed.error());
    if (!*removed) return fail(failed("make folder", path, EEXIST));
  }
  if (mkdirat(at->dir, at->name.c_str(), allowed_mode(mode)) != 0) return fail(failed("make folder", path, errno));
  return {};
}

Result<bool> make_link(sync::Tree& host, std::string_view path, const std::string& target,
                       const std::optional<EntryRecord>& expected) {
  auto at = locate_with_parents(host, path);
  if (!at) return fail(at.error());
  std::string temp = temp_name(at->name);
  unlinkat(at->dir, temp.c_str(), 0);
  if (symlinkat(target.c_str(), at->dir, temp.c_str()) != 0) return fail(failed("make link", path, errno));
  auto placed = swap_in(*at, temp, at->name, expected, path);
  if (!placed || !*placed) unlinkat(at->dir, temp.c_str(), 0);
  return placed;
}

Result<bool> move_entry(sync::Tree& host, std::string_view from, std::string_view to, const std::optional<EntryRecord>& expected) {
  auto source = sync::locate(host, from);
  if (!source) return fail(with_context(fmt::format("reach {}", from), source.error()));
  if (auto moving = sync::lstat_at(source->dir, source->name); !moving) return fail(with_context(fmt::format("rename {}", from), moving.error()));
  // The file or link the decision replaces goes first, only while it is that one; the move then
  // never replaces a name, so what the host puts there in between stays.
  if (expected) {
    auto removed = remove_expected(host, to, *expected);
    if (!removed) return fail(removed.error());
    if (!*removed) return false;
  }
  auto target = locate_with_parents(host, to);
  if (!target) return fail(target.error());
  if (renameat2(source->dir, source->name.c_str(), target->dir, target->name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL) return fail(failed("rename", from, errno));
  // A file system without the flag: looked at just before, the narrowest window it allows.
  if (sync::lstat_at(target->dir, target->name)) return false;
  if (renameat(source->dir, source->name.c_str(), target->dir, target->name.c_str()) == 0) return true;
  // A folder moved into itself: the destination's folder lies below the source, where the host
  // moved it since the decision (its `mv b a/f` against the container's `mv a b/f`, the handle of
  // `b` following it). Nothing moved; decided again from a fresh look.
  if (errno == EINVAL) return false;
  return fail(failed("rename", from, errno));
}

Result<bool> remove_allowed(sync::Tree& host, const std::string& path, const std::function<bool(const std::string& path)>& may_remove) {
  auto at = sync::locate(host, path);
  if (!at) return at.error().code == ENOENT ? Result<bool>(true) : Result<bool>(fail(with_context(fmt::format("reach {}", path), at.error())));
  return remove_allowed_at(at->dir, at->name, path, may_remove);
}

Status change_mode(sync::Tree& host, std::string_view path, std::uint32_t mode) {
  auto entry = sync::open_beneath(host, path, O_PATH | O_NOFOLLOW);
  if (!entry) return fail(with_context(fmt::format("reach {}", path), entry.error()));
  struct stat st;
  if (fstat(entry->get(), &st) != 0) return fail(failed("read", path, errno));
  if (S_ISLNK(st.st_mode)) return {};
  // The descriptor's own entry, reached through /proc: a path-only handle cannot be changed with fchmod.
  if (chmod(fmt::format("/proc/self/fd/{}", entry->get()).c_str(), allowed_mode(mode)) != 0) return fail(failed("change the mode of", path, errno));
  return {};
}

}  // namespace pemrow::standin
