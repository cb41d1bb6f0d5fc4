#pragma once
// The resource benchmarks' servers answer on plain sockets: a reply is written whole or not at all.

#include <sys/socket.h>

#include <cstddef>
#include <string_view>

namespace pemrow::bench {

inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace pemrow::bench
