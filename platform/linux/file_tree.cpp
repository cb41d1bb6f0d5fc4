/*
 * Creates, opens, reads, writes, renames and deletes files relative to a folder that is already
 * open. Multi-component paths go through open_beneath, where the kernel confines the lookup;
 * mkdirat and symlinkat take no such limits, so leaf_of first opens the parent that way and they
 * act on the last name alone. Path operations report the step and the path with the system's
 * error, the byte and time helpers report the bare error, and remove_tree reports nothing.
 */
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace pemrow::platform {
namespace {

// The kernel fails a lookup that would leave the base, such as ../x or an absolute path, or would
// pass through a symlink. Enforcing this during the lookup leaves no gap in which a folder could
// be swapped for a link after a check.
constexpr std::uint64_t beneath_only = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int open_beneath(int base, std::string_view relative, std::uint64_t flags, mode_t mode) {
  std::string path(relative);
  // openat2 rejects a nonzero mode with EINVAL unless a file may be created, so the mode is
  // dropped otherwise.
  open_how how{.flags = flags | O_CLOEXEC, .mode = (flags & O_CREAT) ? mode : 0, .resolve = beneath_only};
  int fd;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how));
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd;
}

// The folder holding the last component of `relative`, and that component.
struct Leaf {
  OwnedHandle parent;
  std::string name;
};

// For a/b/c this opens a/b beneath the base and returns it with the name c. A bare c has no parent
// part, so the base handle is duplicated, which lets Leaf own and close its parent in both cases.
Result<Leaf> leaf_of(const FolderHandle& base, std::string_view relative) {
  auto slash = relative.rfind('/');
  if (slash == std::string_view::npos) {
    int fd = ::fcntl(base.handle.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(errno_error(errno));
    return Leaf{OwnedHandle(fd), std::string(relative)};
  }
  int fd = open_beneath(base.handle.get(), relative.substr(0, slash), O_PATH | O_DIRECTORY, 0);
  if (fd < 0) return fail(errno_error(errno));
  return Leaf{OwnedHandle(fd), std::string(relative.substr(slash + 1))};
}

Error step_error(std::string_view step, std::string_view path, int code) {
  return with_context(std::string(step) + " " + std::string(path), errno_error(code));
}

}  // namespace

Result<FolderHandle> open_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(step_error("open", path, errno));
  return FolderHandle{OwnedHandle(fd)};
}

Result<FolderHandle> open_folder_beneath(const FolderHandle& base, std::string_view relative) {
  int fd = open_beneath(base.handle.get(), relative, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
  if (fd < 0) return fail(step_error("open", relative, errno));
  return FolderHandle{OwnedHandle(fd)};
}

Status make_folder_beneath(const FolderHandle& base, std::string_view relative) {
  auto leaf = leaf_of(base, relative);
  if (!leaf) return fail(with_context("create " + std::string(relative), leaf.error()));
  if (::mkdirat(leaf->parent.get(), leaf->name.c_str(), 0777) != 0)
    return fail(step_error("create", relative, errno));
  return {};
}

Result<OwnedHandle> create_file_beneath(const FolderHandle& base, std::string_view relative) {
  // O_EXCL makes an existing name fail with EEXIST instead of being opened, so the caller's file
  // is new.
  int fd = open_beneath(base.handle.get(), relative, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(step_error("create", relative, errno));
  return OwnedHandle(fd);
}

Result<OwnedHandle> open_file_beneath(const FolderHandle& base, std::string_view relative) {
  int fd = open_beneath(base.handle.get(), relative, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return fail(step_error("open", relative, errno));
  return OwnedHandle(fd);
}

Status make_symlink_beneath(const FolderHandle& base, std::string_view relative, const std::string& target) {
  auto leaf = leaf_of(base, relative);
  if (!leaf) return fail(with_context("link " + std::string(relative), leaf.error()));
  if (::symlinkat(target.c_str(), leaf->parent.get(), leaf->name.c_str()) != 0)
    return fail(step_error("link", relative, errno));
  return {};
}

Status write_all(const OwnedHandle& file, std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    // write may take fewer bytes than asked: if it takes 4 of 10, the next round offers the
    // remaining 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> read_some(const OwnedHandle& file, std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    // Zero means end of file when the buffer is not empty; a short count is not an error.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errno_error(errno));
  }
}

Status set_modified_time(const OwnedHandle& file, std::int64_t seconds) {
  // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
  // modification time.
  timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = seconds, .tv_nsec = 0}};
  if (::futimens(file.get(), times) != 0) return fail(errno_error(errno));
  return {};
}

Result<std::int64_t> modified_time(const OwnedHandle& file) {
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return fail(errno_error(errno));
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

Status rename_no_replace(const FolderHandle& folder, const std::string& from, const std::string& to) {
  int dir = folder.handle.get();
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  // Only these two codes suggest that the flag or the call is unsupported. Any other, EEXIST for a
  // taken name included, is the final answer and must not reach the fallback.
  if (code != EINVAL && code != ENOSYS) return fail(step_error("move to", to, code));
  // A file system without RENAME_NOREPLACE: a hard link is never made over an existing name either.
  // Folders cannot be linked, so for them the move fails as the file system reported.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return fail(step_error("move to", to, errno));
  ::unlinkat(dir, from.c_str(), 0);
  return {};
}

void remove_tree(const FolderHandle& folder, const std::string& name) {
  int dir = folder.handle.get();
  // Removes a plain file, or a symlink itself and not its target. For a folder the call fails with
  // EISDIR on Linux or EPERM under POSIX, and only then does the code descend.
  if (::unlinkat(dir, name.c_str(), 0) == 0) return;
  if (errno != EISDIR && errno != EPERM) return;
  // O_NOFOLLOW makes the open fail if the name has become a symlink since, so the walk cannot
  // empty a folder elsewhere.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // fdopendir takes over fd and closedir closes it, so members are removed through a duplicate
  // that child owns.
  FolderHandle child{OwnedHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0))};
  if (DIR* listing = ::fdopendir(fd)) {
    while (dirent* entry = ::readdir(listing)) {
      std::string member = entry->d_name;
      if (member == "." || member == "..") continue;
      remove_tree(child, member);
    }
    ::closedir(listing);
  } else {
    ::close(fd);
  }
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

bool already_exists(const Error& error) {
  // An error with added context may hold the system error as a cause, so the whole chain is
  // searched.
  for (const Error* e = &error; e; e = e->cause.get())
    if (e->kind == ErrorKind::system && e->code == EEXIST) return true;
  return false;
}

}  // namespace pemrow::platform
