/*
 * Reads entries of the host folder through directory handles and turns them into the records used
 * for comparing both sides. A single path is first resolved to its folder's handle and a name,
 * then looked at there without following a link. Both folder listings share one walk over the
 * names; one keeps the names with a hint of their type, the other looks up each entry as it goes.
 */
#include "standin/shares/host_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/sync/proto/codec.h"

namespace pemrow::standin {

using sync::EntryKind;

std::optional<EntryRecord> host_entry(sync::Tree& host, const std::string& path) {
  auto at = sync::locate(host, path);
  if (!at) return std::nullopt;
  return host_entry_at(at->dir, at->name);
}

std::optional<EntryRecord> host_entry_at(int dir, const std::string& name) {
  auto status = sync::lstat_at(dir, name);
  if (!status) return std::nullopt;
  // A folder's size and time are left at 0, since its own time moves whenever a name in it is
  // added or removed.
  if (S_ISDIR(status->mode)) return EntryRecord{EntryKind::directory, 0, 0, {}};
  if (S_ISREG(status->mode)) return EntryRecord{EntryKind::file, status->size, status->mtime_ns, {}};
  // A target that cannot be read becomes empty, and carried() then refuses the link.
  if (S_ISLNK(status->mode)) return EntryRecord{EntryKind::symlink, 0, 0, sync::read_link_at(dir, name).value_or("")};
  return std::nullopt;
}

std::optional<EntryRecord> record_of_entry(const sync::Entry& entry) {
  if (entry.kind == EntryKind::other) return std::nullopt;
  return EntryRecord{entry.kind, entry.size, entry.mtime_ns, entry.target};
}

bool carried(const std::string& path, const std::optional<EntryRecord>& now) {
  // With no entry given, the path alone decides.
  return sync::is_utf8(path) && sync::is_valid_path(path) && !(now && now->kind == EntryKind::symlink && now->target.empty());
}

namespace {

// Calls `each(dir, entry)` for every name in the host's folder at `path` but "." and "..", `dir`
// being the folder's handle; false where the folder cannot be read.
template <class Each>
bool for_each_name(sync::Tree& host, const std::string& path, Each each) {
  auto folder = sync::open_beneath(host, path, O_RDONLY | O_DIRECTORY);
  if (!folder) return false;
  // On success the DIR owns the descriptor and closedir closes it, so the handle has to release it
  // or it would be closed twice. On failure the handle still owns it.
  DIR* dir = fdopendir(folder->get());
  if (!dir) return false;
  (void)folder->release();
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") each(dirfd(dir), *entry);
  }
  closedir(dir);
  return true;
}

}  // namespace

std::optional<std::vector<HostName>> list_folder(sync::Tree& host, const std::string& path) {
  std::vector<HostName> names;
  bool read = for_each_name(host, path, [&](int, const dirent& entry) {
    // A link is listed as DT_LNK and so does not count as a folder, even when it leads to one.
    names.push_back({entry.d_name, entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN});
  });
  if (!read) return std::nullopt;
  // Compares bytes, so "B" comes before "a"; readdir itself promises no order.
  std::ranges::sort(names, {}, &HostName::name);
  return names;
}

std::optional<std::vector<HostEntry>> folder_entries(sync::Tree& host, const std::string& path) {
  std::vector<HostEntry> entries;
  bool read = for_each_name(host, path, [&](int dir, const dirent& found) {
    if (auto entry = host_entry_at(dir, found.d_name)) entries.push_back({found.d_name, std::move(*entry)});
  });
  if (!read) return std::nullopt;
  return entries;
}

std::string join(std::string_view folder, std::string_view name) {
  // An empty folder means the top, where a slash in front would make the path absolute.
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

std::string leaf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Together with leaf this undoes join: "a/b/c" splits into "a/b" and "c", and "c" into "" and "c".
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace pemrow::standin
