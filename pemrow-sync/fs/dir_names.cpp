#include "pemrow-sync/fs/dir_names.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pemrow::sync {
namespace {

// The kernel's record of one entry: the layout getdents64 writes.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// As large as the C library reads at once.
constexpr std::size_t LISTING_BUFFER = 32 * 1024;

}  // namespace

std::vector<std::string> names_in(int fd) {
  std::vector<std::string> names;
  alignas(LinuxDirent64) char buffer[LISTING_BUFFER];
  while (true) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return names;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      std::string_view name(entry->d_name, strnlen(entry->d_name, entry->d_reclen - offsetof(LinuxDirent64, d_name)));
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

}  // namespace pemrow::sync
