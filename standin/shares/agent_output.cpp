/*
 * Cuts a byte stream into frame bodies, each led by four bytes of length in the machine's own byte
 * order, with the caller's buffer carrying bytes from one call to the next.
 */
#include "standin/shares/agent_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/sync/proto/frame.h"

namespace pemrow::standin {

std::optional<std::vector<std::uint8_t>> read_body(int fd, std::vector<std::uint8_t>& buffer) {
  auto fill = [&](std::size_t want) {
    while (buffer.size() < want) {
      std::uint8_t chunk[256 * 1024];
      // Asks for up to 64 KiB more than is missing, so that one read can bring in several small
      // frames: with 4 bytes wanted and none held, it asks for 65540.
      ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - buffer.size() + 64 * 1024));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.insert(buffer.end(), chunk, chunk + n);
    }
    return true;
  };
  if (!fill(4)) return std::nullopt;
  std::uint32_t length;
  std::memcpy(&length, buffer.data(), 4);
  if (length > sync::MAX_FRAME_BODY || !fill(4 + std::size_t{length})) return std::nullopt;
  std::vector<std::uint8_t> body(buffer.begin() + 4, buffer.begin() + 4 + length);
  buffer.erase(buffer.begin(), buffer.begin() + 4 + length);
  return body;
}

}  // namespace pemrow::standin
