// The Windows backend's Authenticode verdicts over the files tests/authenticode/make_fixtures.sh
// makes beside this program before it runs: the program signed by a test root, the same file with
// one byte changed after signing, and the program unsigned. Under wine as far as wine's trust
// provider goes: it checks digests and signatures, not whether the root is trusted.

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/installer_signature.h"
#include "platform/program_path.h"
#include "platform/windows/test_folder.h"

namespace pemrow::platform {
namespace {

namespace fs = std::filesystem;
using Kind = SignatureVerdict::Kind;

fs::path fixtures() { return running_program_path()->parent_path() / "authenticode"; }

TEST(InstallerSignature, VerdictsOfTheSystem) {
  // Changed after signing: the digest no longer matches. Unsigned: no signature.
  EXPECT_EQ(verify_installer_signature(fixtures() / "tampered.exe"), (SignatureVerdict{Kind::invalid, trust_e_bad_digest}));
  EXPECT_EQ(verify_installer_signature(fixtures() / "unsigned.exe").kind, Kind::not_signed);
  // Not a file form that carries signatures.
  {
    std::ofstream(fixtures() / "notes.txt") << "plain text\n";
    EXPECT_EQ(verify_installer_signature(fixtures() / "notes.txt").kind, Kind::not_signed);
  }
  // Signed by a root the system does not trust: invalid, whatever the code. Wine's provider does
  // not ask whether the root is trusted.
  if (!testing::running_under_wine()) {
    EXPECT_EQ(verify_installer_signature(fixtures() / "signed.exe").kind, Kind::invalid);
  }
}

TEST(InstallerSignature, ASignatureByATrustedRootVerifies) {
  std::ifstream in(fixtures() / "root.der", std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(der.empty());
  // The test root joins the user's trusted roots (the wine prefix is the run's own).
  ASSERT_TRUE(::CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(der.data()),
                                                        static_cast<DWORD>(der.size())))
      << ::GetLastError();
  EXPECT_EQ(verify_installer_signature(fixtures() / "signed.exe"), (SignatureVerdict{Kind::valid, 0}));
  EXPECT_EQ(verify_installer_signature(fixtures() / "tampered.exe").kind, Kind::invalid);
}

}  // namespace
}  // namespace pemrow::platform
