#pragma once
// The installer's Authenticode check, made at download and again before install: an installer
// whose signature does not verify is refused, and so is an unsigned one when this program is
// itself signed (a Linux build never is: its own file carries no Authenticode signature).

#include <filesystem>

#include "core/error/error.h"
#include "platform/installer_signature.h"

namespace pemrow::updates {

// The refusal, if any, of an installer with the verdict `installer` by a program that is signed
// or not: accepted, or failed with the refusal's text.
Status installer_refusal(bool program_signed, const platform::SignatureVerdict& installer);

// The check of the installer at `path` against the running program's own verdict. Blocking: it
// reads both files (on the blocking pool).
Status check_installer_signature(const std::filesystem::path& path);

}  // namespace pemrow::updates
