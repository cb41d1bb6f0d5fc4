#pragma once
// The Authenticode verdict of an installer file: its signature verifies, it carries none, or it
// carries one that does not verify, with the system's 32-bit result code. The Windows backend asks
// the system (WinVerifyTrust, no revocation checks, no network); the Linux backend asks
// `osslsigncode verify` against the system's trust anchors and gives its failures the codes
// Windows gives for them. Blocks while the file is read: never on the main thread or the task
// runtime.

#include <cstdint>
#include <filesystem>

namespace pemrow::platform {

struct SignatureVerdict {
  enum class Kind { valid, not_signed, invalid };
  Kind kind = Kind::not_signed;
  std::uint32_t code = 0;  // the result code of an invalid signature
  bool operator==(const SignatureVerdict&) const = default;
};

SignatureVerdict verify_installer_signature(const std::filesystem::path& file);

// Result codes, as the Windows headers name them.
inline constexpr std::uint32_t trust_e_provider_unknown = 0x800B0001;
inline constexpr std::uint32_t trust_e_subject_form_unknown = 0x800B0003;
inline constexpr std::uint32_t trust_e_nosignature = 0x800B0100;
inline constexpr std::uint32_t cert_e_expired = 0x800B0101;
inline constexpr std::uint32_t cert_e_untrustedroot = 0x800B0109;
inline constexpr std::uint32_t cert_e_chaining = 0x800B010A;
inline constexpr std::uint32_t trust_e_fail = 0x800B010B;
inline constexpr std::uint32_t trust_e_bad_digest = 0x80096010;
inline constexpr std::uint32_t crypt_e_file_error = 0x80092003;

// What WinVerifyTrust's result means: 0 verifies; no signature, a file form without signatures or
// no provider for it count as unsigned; any other result is an invalid signature.
inline SignatureVerdict verdict_of_result(std::uint32_t result) {
  if (result == 0) return {SignatureVerdict::Kind::valid, 0};
  if (result == trust_e_nosignature || result == trust_e_subject_form_unknown || result == trust_e_provider_unknown)
    return {SignatureVerdict::Kind::not_signed, result};
  return {SignatureVerdict::Kind::invalid, result};
}

}  // namespace pemrow::platform
