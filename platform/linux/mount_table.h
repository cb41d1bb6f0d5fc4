#pragma once
// The mount table as /proc/PID/mountinfo writes it, and which mount holds a path, decided from the
// table alone. Paths are resolved by name: "." and ".." parts and repeated "/" are dropped, links
// are not followed (that would touch the path).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace pemrow::platform {

struct Mount {
  std::string point;  // "/mnt/my share": unescaped, resolved by name
  std::string type;   // "nfs4", "fuse.sshfs"

  bool operator==(const Mount&) const = default;
};

// One mount a line, in the table's order; a line that does not read as a mountinfo line (six
// fields, optional ones, "-" and the type; an absolute mount point) is skipped. The kernel
// writes a space, tab, line feed or backslash in a mount point or type as "\" and three octal
// digits.
std::vector<Mount> parse_mount_table(std::string_view text);

// The mount whose point is the longest whole-part prefix of the absolute path; of two mounts on one
// point the later, which the kernel stacks on top. None for a relative path.
const Mount* mount_of(const std::vector<Mount>& table, std::string_view path);

// NFS, SMB and CIFS (SMB2 and SMB3 mount as "cifs" or "smb3"), and the FUSE file systems of remote
// storage (sshfs, rclone, cloud buckets, the desktop's remote locations).
bool is_network_type(std::string_view type);

// A mount table file kept current: read at the first question and again only after the kernel
// reports a change (mountinfo files wake poll with POLLPRI on every mount and unmount), so a
// question costs one poll that does not wait. Safe from any thread.
class MountTable {
 public:
  explicit MountTable(std::string file = "/proc/self/mountinfo");

  std::optional<Mount> mount_of(std::string_view path);

 private:
  void refresh();
  bool read_all();

  std::mutex mutex_;
  std::string file_;
  OwnedHandle handle_;
  std::vector<Mount> mounts_;
};

}  // namespace pemrow::platform
