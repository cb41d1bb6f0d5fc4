#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace pemrow::platform {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  // The provider is opened once for the life of the process; it is safe to share across threads.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    ::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return opened;
  }();
  std::array<std::uint8_t, 32> digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
  ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), static_cast<ULONG>(bytes.size()), 0);
  ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(hash);
  return digest;
}

}  // namespace pemrow::platform
