#pragma once
// The user a process runs as, read from its token.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/error/error.h"

namespace pemrow::platform {

// The token's user record (a TOKEN_USER at the start of the buffer, its SID inside the buffer).
struct ProcessUser {
  std::vector<std::uint64_t> buffer;  // whole 8-byte words, so the record is aligned
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid; }
};

Result<ProcessUser> process_user_sid(HANDLE process);

}  // namespace pemrow::platform
