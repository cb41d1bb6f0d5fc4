#include "standin/shares/host_entry.h"

#include <sys/stat.h>

#include <fmt/format.h>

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
