#include "platform/path_rules.h"

#include <cstdlib>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <vector>

namespace pemrow::platform {
namespace {

// File systems whose files live on another machine: a data root there could be shared with
// other machines' supervisors, as a network share could be on Windows.
bool is_network_file_system(long type) {
  switch (static_cast<unsigned long>(type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

// The file system type of the deepest existing ancestor of an absolute path.
std::optional<long> file_system_type(std::filesystem::path path) {
  for (;;) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) == 0) return info.f_type;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) { return path.native().starts_with('/'); }

std::optional<std::filesystem::path> to_local_disk_path(const std::filesystem::path& path) {
  if (!is_absolute_path(path)) return std::nullopt;
  // Resolved by name, as the Windows full-path rule resolves "." and "..": links are left to
  // canonicalisation.
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::filesystem::path local = "/";
  for (const auto& name : names) local /= name;
  auto type = file_system_type(local);
  if (type && is_network_file_system(*type)) return std::nullopt;
  return local;
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::filesystem::path result = resolved;
  std::free(resolved);
  return result;
}

std::string root_text(const std::filesystem::path& path) {
  std::string text = path.native();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::filesystem::path> local_app_data() {
  if (const char* dir = std::getenv("LOCALAPPDATA"); dir && *dir) return std::filesystem::path(dir);
  if (const char* dir = std::getenv("XDG_DATA_HOME"); dir && dir[0] == '/') return std::filesystem::path(dir);
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

}  // namespace pemrow::platform
