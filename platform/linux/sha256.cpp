#include "platform/sha256.h"

#include <openssl/sha.h>

#include "platform/libraries.h"

namespace pemrow::platform {
namespace {

// Set up as the program loads, before any task runtime exists, libcrypto is torn down at exit after
// the runtime has stopped, never under a task that still hashes (platform/libraries.h says why).
[[maybe_unused]] const bool libraries_set_up = (set_up_libraries(), true);

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

}  // namespace pemrow::platform
