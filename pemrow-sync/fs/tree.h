#pragma once
// The served tree, reached only beneath a handle of its root. Every relative path is resolved
// component by component without following any symbolic link, and acted on with the *at calls
// relative to its directory: a link anywhere in a path makes the path missing, never a way out.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "pemrow-sync/fs/unique_fd.h"

namespace pemrow::sync {

struct Tree {
  std::string root;  // as given on the command line
  UniqueFd root_fd;  // opened on first use
};

// What the agent needs of an entry's status.
struct FileStatus {
  std::uint32_t mode = 0;  // st_mode: type and permission bits
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  // A file saved in the entry's place through another file is another inode, whatever size and
  // time it was given: within one tick of the clock at the same size, only that tells of it.
  std::uint64_t ino = 0;
};

FileStatus status_of(const struct stat& st);
// Seconds * 1e9 + nanoseconds, saturating at the limits of a signed 64-bit value.
std::int64_t saturating_ns(std::int64_t seconds, std::int64_t nanoseconds);

// The root joined with a relative path: the root itself for the empty path.
std::string root_join(std::string_view root, std::string_view path);
// The path equals the prefix or lies below it.
bool is_under(std::string_view path, std::string_view prefix);

Result<int> tree_root(Tree& tree);
// Opens a directory or file of the tree ("" is the root) with `flags`, following no link.
Result<UniqueFd> open_beneath(Tree& tree, std::string_view path, int flags);

// A path's directory, held open, and its last name.
struct Located {
  UniqueFd owned;  // empty when the directory is the root itself or held by `shared`
  std::shared_ptr<const UniqueFd> shared;  // a handle a cache holds, kept open while this lives
  int dir = -1;
  std::string name;
};
// A path whose folders cannot be reached without a link, or are not folders, is missing (ENOENT).
Result<Located> locate(Tree& tree, std::string_view path);
// Whether `dir`, a handle of the path's folder taken earlier, is still the folder reached at the
// path beneath the root: a handle follows its folder wherever it is moved.
bool folder_stands_at(Tree& tree, std::string_view path, int dir);

Result<FileStatus> lstat_path(Tree& tree, std::string_view path);
Result<FileStatus> lstat_at(int dir, const std::string& name);
// The link's text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_link_at(int dir, const std::string& name);

// Removes an entry; a directory with everything below it, links removed, never followed. A missing
// entry counts as removed.
Status remove_path(Tree& tree, std::string_view path);
Status remove_at(int dir, const std::string& name);
// The same for a folder only: where something else stands at the name, it stays, and the removal
// fails (ENOTDIR, or ELOOP for a link).
Status remove_folder_at(int dir, const std::string& name);

// Changes the owner of the entry itself when it differs; failures are ignored.
void chown_if_needed(Tree& tree, std::uint32_t uid, std::uint32_t gid, std::string_view path);

}  // namespace pemrow::sync
