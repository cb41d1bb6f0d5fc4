#pragma once
// Minisign signatures over an installer: the public key and the signature as the feed carries
// them (each the Base64 text of a whole minisign file), both signature forms ("Ed" over the bytes,
// "ED" over their BLAKE2b-512 digest), the trusted comment's global signature, and the version
// the trusted comment names.

#include <string>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::updates {

// Accepts when the signature verifies over `bytes` with the key and its trusted comment holds a
// tab-separated field "version:V" whose V (leading "v"s removed) equals `version`; else a refusal
// that says which check failed.
Status verify_minisign(std::string_view public_key_base64, std::string_view signature_base64, std::string_view bytes,
                       std::string_view version);

}  // namespace pemrow::updates
