/*
 * Turns Authenticode verdicts into acceptance or a refusal text; the decision stands apart from
 * the file reading, so it can be made from given verdicts alone.
 */
#include "app-windows/updates/installer_signature.h"

#include <cstdio>

#include "platform/program_path.h"

namespace pemrow::updates {

using Kind = platform::SignatureVerdict::Kind;

Status installer_refusal(bool program_signed, const platform::SignatureVerdict& installer) {
  switch (installer.kind) {
    case Kind::valid: return {};
    case Kind::not_signed:
      if (program_signed) return fail("the installer is unsigned and this app is signed");
      return {};
    case Kind::invalid: {
      // Eight hex digits and the terminator. The cast to unsigned shows a negative code by its
      // bits: -1 prints as FFFFFFFF.
      char code[9];
      std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(installer.code));
      return fail(std::string("the installer's Authenticode signature does not verify (0x") + code + ")");
    }
  }
  return {};
}

Status check_installer_signature(const std::filesystem::path& path) {
  auto program = platform::running_program_path();
  const bool program_signed = program && platform::verify_installer_signature(*program).kind == Kind::valid;
  return installer_refusal(program_signed, platform::verify_installer_signature(path));
}

}  // namespace pemrow::updates
