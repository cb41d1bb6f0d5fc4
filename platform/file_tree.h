#pragma once
// Building a tree of files and folders beneath a folder that we hold open, for output that must
// never land outside it: every path is resolved beneath the folder without following any link,
// items are created only when nothing stands at their name yet, and a finished tree is moved into
// place without replacing what another program put there meanwhile.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "platform/handle.h"

namespace pemrow::platform {

// An open folder that relative paths ("a/b/c") are resolved beneath.
struct FolderHandle {
  OwnedHandle handle;
};

// Opens a folder named by the user (links on the way are followed: it is the user's own path).
Result<FolderHandle> open_folder(const std::string& path);
// Opens `relative` beneath `base` as a folder; no link is followed and no step leaves `base`.
Result<FolderHandle> open_folder_beneath(const FolderHandle& base, std::string_view relative);

// Creates one folder at `relative`, whose parent must exist. EEXIST when anything stands there.
Status make_folder_beneath(const FolderHandle& base, std::string_view relative);
// Creates a new file for writing at `relative`; fails with EEXIST when anything stands there
// (a dangling link included).
Result<OwnedHandle> create_file_beneath(const FolderHandle& base, std::string_view relative);
// Opens a file beneath `base` for reading; a link anywhere on the way fails.
Result<OwnedHandle> open_file_beneath(const FolderHandle& base, std::string_view relative);
// Creates a symbolic link at `relative` holding `target` as written.
Status make_symlink_beneath(const FolderHandle& base, std::string_view relative, const std::string& target);

// Writes all of `bytes`, retrying interrupted and short writes.
Status write_all(const OwnedHandle& file, std::span<const char> bytes);
// Reads at most `buffer.size()` bytes; 0 at the end.
Result<std::size_t> read_some(const OwnedHandle& file, std::span<char> buffer);
// Sets a file's last-write time to `seconds` after 1970-01-01 00:00:00 UTC.
Status set_modified_time(const OwnedHandle& file, std::int64_t seconds);
// The file's last-write time in whole seconds after 1970-01-01 00:00:00 UTC.
Result<std::int64_t> modified_time(const OwnedHandle& file);

// Moves `from` to `to` (names in the same folder) only when nothing stands at `to`.
Status rename_no_replace(const FolderHandle& folder, const std::string& from, const std::string& to);
// Removes `name` in `folder` with everything beneath it; links are removed, never followed.
// Failures are ignored: this is the clean-up after a failure that is reported already.
void remove_tree(const FolderHandle& folder, const std::string& name);

// True when `error` says that something already stands at the name.
bool already_exists(const Error& error);

}  // namespace pemrow::platform
