#include "platform/linux/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace pemrow::platform {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::string unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value & 0xFF));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// An absolute path with "." and ".." parts resolved by name and no repeated or trailing "/" ("/"
// for the root); none for a relative path.
std::optional<std::string> by_name(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::string_view part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::vector<Mount> parse_mount_table(std::string_view text) {
  std::vector<Mount> mounts;
  for (std::string_view line : split(text, '\n')) {
    // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
    std::vector<std::string_view> fields = split(line, ' ');
    if (fields.size() < 8) continue;
    auto dash = std::find(fields.begin() + 6, fields.end(), "-");
    if (dash == fields.end() || dash + 1 == fields.end()) continue;
    auto point = by_name(unescaped(fields[4]));
    if (!point) continue;
    mounts.push_back({std::move(*point), unescaped(*(dash + 1))});
  }
  return mounts;
}

const Mount* mount_of(const std::vector<Mount>& table, std::string_view path) {
  auto resolved = by_name(path);
  if (!resolved) return nullptr;
  const std::string& at = *resolved;
  const Mount* found = nullptr;
  for (const Mount& mount : table) {
    const std::string& point = mount.point;
    bool holds = point == "/" || (at.starts_with(point) && (at.size() == point.size() || at[point.size()] == '/'));
    // Points are resolved by name, so the longer of two that both hold the path is the deeper one.
    if (holds && (!found || point.size() >= found->point.size())) found = &mount;
  }
  return found;
}

bool is_network_type(std::string_view type) {
  constexpr std::array<std::string_view, 5> kernel = {"nfs", "nfs4", "smbfs", "cifs", "smb3"};
  // FUSE mounts are typed "fuse." and the name their program gives.
  constexpr std::array<std::string_view, 9> fuse = {"sshfs",      "rclone",     "s3fs",      "gcsfuse",   "glusterfs",
                                                    "ceph-fuse", "curlftpfs", "smbnetfs", "gvfsd-fuse"};
  if (std::find(kernel.begin(), kernel.end(), type) != kernel.end()) return true;
  constexpr std::string_view fuse_prefix = "fuse.";
  if (!type.starts_with(fuse_prefix)) return false;
  type.remove_prefix(fuse_prefix.size());
  return std::find(fuse.begin(), fuse.end(), type) != fuse.end();
}

MountTable::MountTable(std::string file) : file_(std::move(file)) {}

std::optional<Mount> MountTable::mount_of(std::string_view path) {
  std::lock_guard lock(mutex_);
  refresh();
  const Mount* mount = platform::mount_of(mounts_, path);
  return mount ? std::optional<Mount>(*mount) : std::nullopt;
}

void MountTable::refresh() {
  if (!handle_) {
    // The file is read after it is opened: a change in between is in what is read, and a later one
    // wakes poll.
    handle_.reset(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle_ || !read_all()) {
      handle_.reset();
      mounts_.clear();
    }
    return;
  }
  pollfd changed{.fd = handle_.get(), .events = POLLPRI, .revents = 0};
  if (::poll(&changed, 1, 0) <= 0 || !(changed.revents & (POLLPRI | POLLERR))) return;
  if (!read_all()) {
    handle_.reset();
    mounts_.clear();
  }
}

bool MountTable::read_all() {
  if (::lseek(handle_.get(), 0, SEEK_SET) != 0) return false;
  std::string text;
  std::array<char, 16384> buffer;
  for (;;) {
    ssize_t got = ::read(handle_.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  mounts_ = parse_mount_table(text);
  return true;
}

}  // namespace pemrow::platform
