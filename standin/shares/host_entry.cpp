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
  if (S_ISDIR(status->mode)) return EntryRecord{EntryKind::directory, 0, 0, {}};
  if (S_ISREG(status->mode)) return EntryRecord{EntryKind::file, status->size, status->mtime_ns, {}};
  if (S_ISLNK(status->mode)) return EntryRecord{EntryKind::symlink, 0, 0, sync::read_link_at(dir, name).value_or("")};
  return std::nullopt;
}

std::optional<EntryRecord> record_of_entry(const sync::Entry& entry) {
  if (entry.kind == EntryKind::other) return std::nullopt;
  return EntryRecord{entry.kind, entry.size, entry.mtime_ns, entry.target};
}

bool carried(const std::string& path, const std::optional<EntryRecord>& now) {
  return sync::is_utf8(path) && sync::is_valid_path(path) && !(now && now->kind == EntryKind::symlink && now->target.empty());
}

namespace {

// The folder at `path` opened for reading its names; none where it cannot be.
DIR* open_folder(sync::Tree& host, const std::string& path) {
  auto folder = sync::open_beneath(host, path, O_RDONLY | O_DIRECTORY);
  if (!folder) return nullptr;
  DIR* dir = fdopendir(folder->get());
  if (dir) (void)folder->release();
  return dir;
}

}  // namespace

std::optional<std::vector<HostName>> list_folder(sync::Tree& host, const std::string& path) {
  DIR* dir = open_folder(host, path);
  if (!dir) return std::nullopt;
  std::vector<HostName> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back({std::move(name), entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN});
  }
  closedir(dir);
  std::ranges::sort(names, {}, &HostName::name);
  return names;
}

std::optional<std::vector<HostEntry>> folder_entries(sync::Tree& host, const std::string& path) {
  DIR* dir = open_folder(host, path);
  if (!dir) return std::nullopt;
  std::vector<HostEntry> entries;
  while (dirent* found = readdir(dir)) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    if (auto entry = host_entry_at(dirfd(dir), name)) entries.push_back({std::move(name), std::move(*entry)});
  }
  closedir(dir);
  return entries;
}

std::string join(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

std::string leaf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace pemrow::standin
