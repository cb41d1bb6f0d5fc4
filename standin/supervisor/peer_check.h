#pragma once
// The supervisor serves only its own user: a connection from a process of another user is
// closed before anything is read from it or written to it.

#include "standin/supervisor/http_head.h"

namespace pemrow::standin {

// True when the connected peer runs as the supervisor's effective user.
bool peer_is_current_user(Stream& stream);

}  // namespace pemrow::standin
