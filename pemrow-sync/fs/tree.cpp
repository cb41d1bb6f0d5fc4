/*
 * Resolves relative paths beneath one root handle and reads, removes or re-owns what stands there.
 * tree_root opens that handle once; open_beneath walks down from it with openat2, or one component
 * at a time where the kernel lacks that call. locate splits a path into an open folder and a last
 * name, and the *_at functions act on that pair. As the folder is held open, a rename above it
 * between lookup and action cannot redirect the action. Removals count an entry that is already
 * gone as done.
 */
#include "pemrow-sync/fs/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/os_error.h"

namespace pemrow::sync {
namespace {

int openat2_beneath(int root, const char* path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // Up to 17 attempts; after that EAGAIN goes to the caller like any other error, so steady
  // renaming cannot hold the lookup here forever.
  for (int attempt = 0;; ++attempt) {
    int fd = static_cast<int>(syscall(SYS_openat2, root, path, &how, sizeof how));
    // The kernel asks for a retry when a rename raced with the lookup.
    if (fd >= 0 || errno != EAGAIN || attempt == 16) return fd;
  }
}

// For kernels without openat2: the same walk, one component at a time, refusing links.
int walk_beneath(int root, std::string_view path, int flags) {
  // Owns the folder reached so far, while `at` merely borrows a descriptor: at first it is the
  // caller's root, which must not be closed here.
  UniqueFd current;
  int at = root;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string part(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    // The last component takes the caller's flags. For "a/b/c", "a" and "b" are opened as O_PATH
    // folders and "c" with `flags`.
    if (slash == std::string_view::npos) return openat(at, part.c_str(), flags | O_NOFOLLOW);
    int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    current.reset(next);
    at = next;
    start = slash + 1;
  }
}

}  // namespace

std::int64_t saturating_ns(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t product;
  // 10'000'000'000 seconds would be 1e19 ns, above the limit of about 9.22e18, and gives the
  // maximum.
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &product))
    return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  std::int64_t sum;
  // The product can fit and the sum still not: 9'223'372'036 s fits, but adding 854'775'808 ns
  // passes the maximum by one.
  if (__builtin_add_overflow(product, nanoseconds, &sum))
    return nanoseconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return sum;
}

FileStatus status_of(const struct stat& st) {
  // Size is reported for regular files alone; folders and links get 0, so their st_size cannot
  // show up as a difference.
  return {st.st_mode, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0,
          saturating_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), st.st_uid, st.st_gid,
          static_cast<std::uint64_t>(st.st_ino)};
}

std::string root_join(std::string_view root, std::string_view path) {
  if (path.empty()) return std::string(root);
  std::string joined(root);
  // A root of "/" already ends in the separator and gives "/a", not "//a".
  if (!joined.ends_with('/')) joined += '/';
  joined += path;
  return joined;
}

bool is_under(std::string_view path, std::string_view prefix) {
  if (prefix.empty()) return path.empty();
  // The separator check keeps "ab" from counting as below "a", while "a/b" does.
  return path == prefix || (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

// The descriptor stays owned by the tree, so callers must not close it. A failed open is not
// remembered, and the next call tries again.
Result<int> tree_root(Tree& tree) {
  if (!tree.root_fd) {
    int fd = open(tree.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    tree.root_fd.reset(fd);
  }
  return tree.root_fd.get();
}

Result<UniqueFd> open_beneath(Tree& tree, std::string_view path, int flags) {
  auto root = tree_root(tree);
  if (!root) return fail(root.error());
  flags |= O_CLOEXEC;
  int fd;
  if (path.empty()) {
    // openat2 refuses an empty path, so the root is reopened through "."; this also yields a
    // handle with the caller's flags instead of the O_PATH one.
    fd = openat(*root, ".", flags);
  } else {
    std::string text(path);
    fd = openat2_beneath(*root, text.c_str(), flags);
    if (fd < 0 && errno == ENOSYS) fd = walk_beneath(*root, path, flags);
  }
  if (fd < 0) return fail(os_error(errno));
  return UniqueFd(fd);
}

// "a/b/c" gives a handle of "a/b" and the name "c"; a plain "c" borrows the root's descriptor, so
// that result must not outlive the tree's handle. The last name is not looked up and need not
// exist.
Result<Located> locate(Tree& tree, std::string_view path) {
  Located located;
  std::size_t slash = path.rfind('/');
  located.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (slash == std::string_view::npos) {
    auto root = tree_root(tree);
    if (!root) return fail(root.error());
    located.dir = *root;
    return located;
  }
  auto dir = open_beneath(tree, path.substr(0, slash), O_PATH | O_DIRECTORY);
  if (!dir) {
    // openat2 answers ELOOP for a link on the way and ENOTDIR for a file in a folder's place; both
    // mean that the path does not exist in this tree.
    int code = dir.error().code;
    if (code == ELOOP || code == ENOTDIR) return fail(os_error(ENOENT));
    return fail(dir.error());
  }
  located.owned = std::move(*dir);
  located.dir = located.owned.get();
  return located;
}

bool folder_stands_at(Tree& tree, std::string_view path, int dir) {
  auto at = locate(tree, path);
  struct stat now, kept;
  if (!at || fstat(at->dir, &now) != 0 || fstat(dir, &kept) != 0) return false;
  // Inode numbers are unique within one file system only, so the device is compared too. A path
  // that can no longer be reached has already given false.
  return now.st_dev == kept.st_dev && now.st_ino == kept.st_ino;
}

Result<FileStatus> lstat_at(int dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error(errno));
  return status_of(st);
}

Result<FileStatus> lstat_path(Tree& tree, std::string_view path) {
  // The root has no parent folder within the tree to look it up in, so its status comes from its
  // own handle.
  if (path.empty()) {
    auto root = tree_root(tree);
    if (!root) return fail(root.error());
    struct stat st;
    if (fstat(*root, &st) != 0) return fail(os_error(errno));
    return status_of(st);
  }
  auto at = locate(tree, path);
  if (!at) return fail(at.error());
  return lstat_at(at->dir, at->name);
}

std::optional<std::string> read_link_at(int dir, const std::string& name) {
  std::string text(256, '\0');
  while (true) {
    ssize_t n = readlinkat(dir, name.c_str(), text.data(), text.size());
    if (n < 0) return std::nullopt;
    // readlinkat cuts a long text without saying so. A completely filled buffer may hold a cut
    // text, so a link of exactly 256 bytes is read again with 512.
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);
  }
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

Status remove_at(int dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(os_error(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    // The entry may vanish between the status call and this one; that too counts as removed.
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fail(os_error(errno));
    return {};
  }
  return remove_folder_at(dir, name);
}

Status remove_folder_at(int dir, const std::string& name) {
  // Opened as a folder, never followed: anything else at the name by now stays, and the removal fails.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  DIR* listing = fdopendir(fd);
  if (!listing) {
    // Saved first, since close may overwrite errno. Until fdopendir succeeds the descriptor is
    // still ours to close; afterwards closedir does it.
    int code = errno;
    close(fd);
    return fail(os_error(code));
  }
  // The names are collected before anything is removed, so that the removals do not disturb the
  // reading of the folder.
  std::vector<std::string> children;
  while (dirent* entry = readdir(listing)) {
    std::string_view child = entry->d_name;
    if (child != "." && child != "..") children.emplace_back(child);
  }
  Status result;
  for (const std::string& child : children) {
    auto removed = remove_at(dirfd(listing), child);
    // One failure does not stop the others: as much as possible is removed, and the first error is
    // the one returned.
    if (!removed && result) result = removed;
  }
  closedir(listing);
  if (!result) return result;
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(os_error(errno));
  return {};
}

Status remove_path(Tree& tree, std::string_view path) {
  auto at = locate(tree, path);
  // With a folder above it missing, the entry is missing as well, which is the wanted outcome.
  if (!at) return at.error().code == ENOENT ? Status{} : Status(fail(at.error()));
  return remove_at(at->dir, at->name);
}

void chown_if_needed(Tree& tree, std::uint32_t uid, std::uint32_t gid, std::string_view path) {
  if (path.empty()) {
    struct stat st;
    if (lstat(tree.root.c_str(), &st) == 0 && st.st_uid == uid && st.st_gid == gid) return;
    (void)lchown(tree.root.c_str(), uid, gid);
    return;
  }
  auto at = locate(tree, path);
  if (!at) return;
  auto st = lstat_at(at->dir, at->name);
  // An entry with the right owner is left alone, because even a chown to the same owner updates
  // its change time.
  if (st && st->uid == uid && st->gid == gid) return;
  (void)fchownat(at->dir, at->name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
}

}  // namespace pemrow::sync
