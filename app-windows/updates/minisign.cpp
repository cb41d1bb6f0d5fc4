/*
 * Checks that an installer's bytes were signed by the given key and for the announced version.
 * verify_minisign unwraps two layers of Base64, the whole file and then single lines in it, and
 * goes on to the key id, the signature over the bytes, the global signature over the trusted
 * comment and last the version in that comment. The first check that fails ends the work with its
 * own message, and the comment's version is not used before its signature has been verified.
 */
#include "app-windows/updates/minisign.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

#include "app-windows/updates/semver.h"

namespace pemrow::updates {
namespace {

// The decoded text is never longer than the Base64, so text.size() bytes are enough. Line breaks
// are skipped. Given an end pointer, libsodium reports success even when it stops at a foreign
// character, so the comparison with the end of the text is what refuses trailing characters.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into the text passed in, which must outlive them. A final line break adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kTrusted = "trusted comment: ";

// The version named by the trusted comment, without its leading "v"s.
std::optional<std::string> named_version(std::string_view comment) {
  // Walks the tab-separated fields and takes the first that fits: "timestamp:1", a tab and
  // "version:v1.2.0" give "1.2.0".
  for (;;) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      field.remove_prefix(8);
      while (field.starts_with('v')) field.remove_prefix(1);
      return std::string(field);
    }
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// Builds count, so 1.2.0 and 1.2.0+1 differ. When either text is not a semantic version, only
// identical texts match.
bool same_version(const std::string& named, std::string_view announced) {
  auto a = parse_semver(named), b = parse_semver(announced);
  if (a && b) return *a == *b;
  return named == announced;
}

}  // namespace

Status verify_minisign(std::string_view public_key_base64, std::string_view signature_base64, std::string_view bytes,
                       std::string_view version) {
  // Zero and one both mean ready, one being the answer when the library was set up before.
  if (sodium_init() < 0) return fail("the signature library cannot start");
  auto key_file = decode_base64(public_key_base64);
  if (!key_file) return fail("the public key is not Base64");
  auto key_lines = lines_of(*key_file);
  std::optional<std::string> key;
  if (key_lines.size() >= 2) key = decode_base64(key_lines[1]);
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return fail("the public key is not a minisign key");

  auto signature_file = decode_base64(signature_base64);
  if (!signature_file) return fail("the signature is not Base64");
  auto lines = lines_of(*signature_file);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return fail("the signature is not a minisign signature");
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the global signature is the
  // bare 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return fail("the signature is not a minisign signature");
  }
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("the signature uses an unknown algorithm");
  // Comparing the ids first gives a wrong key its own message instead of a plain failure to
  // verify.
  if (signature->compare(2, 8, *key, 2, 8) != 0) return fail("the signature was made with another key");

  const auto* public_key = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
  std::string_view signed_bytes = bytes;
  // Declared outside the branch because signed_bytes may point into it until the check below is
  // done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    signed_bytes = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                                  public_key) != 0) {
    return fail("the signature does not verify");
  }

  std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // which ties this comment to this signature.
  std::string global_message(signature->substr(10, 64));
  global_message.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  public_key) != 0) {
    return fail("the trusted comment's signature does not verify");
  }
  // A genuine signature of another release passes every check above; the version it names is what
  // tells the two apart.
  auto named = named_version(comment);
  if (!named) return fail("the signature names no version");
  if (!same_version(*named, version)) return fail("the signature is for version " + *named + ", not " + std::string(version));
  return {};
}

}  // namespace pemrow::updates
