/*
 * Compares the effective user the kernel recorded for the connected peer with this process's own;
 * a failed lookup counts as a mismatch.
 */
#include "standin/supervisor/peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

namespace pemrow::standin {

bool peer_is_current_user(Stream& stream) {
  struct ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(stream.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

}  // namespace pemrow::standin
