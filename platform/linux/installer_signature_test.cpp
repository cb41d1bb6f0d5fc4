// The Linux backend's Authenticode verdicts, from the real tool over a small program signed at run
// time by a test root, the same file with one byte changed after signing, and the program unsigned.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/child_process.h"
#include "platform/installer_signature.h"
#include "platform/linux/authenticode_tool.h"
#include "platform/program_path.h"

namespace pemrow::platform {
namespace {

namespace fs = std::filesystem;
using Kind = SignatureVerdict::Kind;

struct Fixtures {
  fs::path dir;
  Fixtures() {
    char pattern[] = "/tmp/pemrow-authenticode-XXXXXX";
    dir = ::mkdtemp(pattern);
    auto made = spawn_child({.program = "/bin/sh", .args = {PEMROW_AUTHENTICODE_FIXTURES, dir.string(), PEMROW_AUTHENTICODE_PROGRAM}});
    EXPECT_TRUE(made) << long_text(made.error());
    if (made) EXPECT_TRUE(made->wait().value_or(ChildExit{1}).success()) << "the fixture script failed";
  }
  ~Fixtures() { fs::remove_all(dir); }
};

const Fixtures& fixtures() {
  static Fixtures made;
  return made;
}

TEST(InstallerSignature, VerdictsOfTheTool) {
  const fs::path& dir = fixtures().dir;
  const fs::path root = dir / "root.pem";
  struct Case {
    const char* name;
    fs::path file;
    fs::path anchors;
    SignatureVerdict verdict;
  } cases[] = {
      {"signed, its root trusted", dir / "signed.exe", root, {Kind::valid, 0}},
      {"signed by a root the system does not trust", dir / "signed.exe", system_trust_anchors, {Kind::invalid, cert_e_chaining}},
      {"one byte changed after signing", dir / "tampered.exe", root, {Kind::invalid, trust_e_bad_digest}},
      {"unsigned", dir / "unsigned.exe", root, {Kind::not_signed, trust_e_nosignature}},
      {"not a Windows program", *running_program_path(), root, {Kind::not_signed, trust_e_subject_form_unknown}},
      {"missing", dir / "missing.exe", root, {Kind::invalid, crypt_e_file_error}},
  };
  for (const Case& c : cases) EXPECT_EQ(verify_with_tool(c.file, c.anchors), c.verdict) << c.name;
  // The system's anchors are what the program itself goes by.
  EXPECT_EQ(verify_installer_signature(dir / "tampered.exe"), (SignatureVerdict{Kind::invalid, trust_e_bad_digest}));
  EXPECT_EQ(verify_installer_signature(dir / "unsigned.exe").kind, Kind::not_signed);
}

TEST(InstallerSignature, ReportsTheToolGivesForCertificateFaults) {
  EXPECT_EQ(verdict_of_tool_report(1, "\tError: certificate has expired\nSignature verification: failed\n"),
            (SignatureVerdict{Kind::invalid, cert_e_expired}));
  EXPECT_EQ(verdict_of_tool_report(1, "\tError: self-signed certificate\nSignature verification: failed\n"),
            (SignatureVerdict{Kind::invalid, cert_e_untrustedroot}));
  // Success needs both the exit code and the report's line.
  EXPECT_EQ(verdict_of_tool_report(1, "Signature verification: ok\n"), (SignatureVerdict{Kind::invalid, trust_e_fail}));
  EXPECT_EQ(verdict_of_tool_report(0, ""), (SignatureVerdict{Kind::invalid, trust_e_fail}));
}

}  // namespace
}  // namespace pemrow::platform
