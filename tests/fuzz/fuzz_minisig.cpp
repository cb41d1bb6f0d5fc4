// Fuzz target: the minisign signature text as a feed carries it, checked over a fixed installer
// with a fixed key. The first byte chooses what the rest is: the Base64 text itself (0), the
// signature file it encodes (1), or the trusted comment of a signature made here with the key (2),
// so that the comment's version field is reached past the signature checks. A check may refuse;
// it must never crash, hang or leak, and only a genuine signature may be accepted.

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app-windows/updates/minisign.h"

namespace {

using pemrow::updates::verify_minisign;

constexpr std::string_view kInstaller = "MZ pretend installer\n";
constexpr std::string_view kKeyId = "\x01\x02\x03\x04\x05\x06\x07\x08";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct Key {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string public_file_base64;
  Key() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    std::string key = "Ed" + std::string(kKeyId) + std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
    public_file_base64 = base64("untrusted comment: fuzz key\n" + base64(key) + "\n");
  }
  std::string sign(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk.data());
    return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
  }
};

const Key& key() {
  static const Key k;
  return k;
}

// A signature file over the installer's BLAKE2b-512 digest with `comment` as its trusted comment.
std::string signed_file(std::string_view comment) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(kInstaller.data()),
                     kInstaller.size(), nullptr, 0);
  std::string sig = key().sign(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  std::string global = key().sign(sig + std::string(comment));
  return "untrusted comment: fuzz\n" + base64("ED" + std::string(kKeyId) + sig) + "\ntrusted comment: " +
         std::string(comment) + "\n" + base64(global) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      // Nobody but the key's owner can sign: a made-up text is always refused.
      if (verify_minisign(key().public_file_base64, rest, kInstaller, "1.5.0")) std::abort();
      break;
    case 1:
      if (verify_minisign(key().public_file_base64, base64(rest), kInstaller, "1.5.0")) std::abort();
      break;
    case 2: {
      auto verified = verify_minisign(key().public_file_base64, base64(signed_file(rest)), kInstaller, "1.5.0");
      // The genuine signature of the announced version is accepted.
      if (!verified && rest == "timestamp:0\tversion:v1.5.0") std::abort();
      // A comment that names no version is refused whatever else it holds.
      if (verified && rest.find("version:") == std::string_view::npos) std::abort();
      // The same genuine signature over other bytes is refused.
      if (verify_minisign(key().public_file_base64, base64(signed_file(rest)), "MZ another installer\n", "1.5.0")) {
        std::abort();
      }
      break;
    }
  }
  return 0;
}
