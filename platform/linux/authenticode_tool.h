#pragma once
// The Linux backend of the installer's Authenticode check: `osslsigncode verify`, its verdict read
// from its exit status and its report.

#include <filesystem>
#include <string_view>

#include "platform/installer_signature.h"

namespace pemrow::platform {

// Debian's bundle of the system's trusted certificates.
inline constexpr const char* system_trust_anchors = "/etc/ssl/certs/ca-certificates.crt";

// Runs the tool on `file` with `trust_anchors` (a PEM file of trusted roots). A tool that cannot be
// started is no provider: the file counts as unsigned, as on a Windows system without one.
SignatureVerdict verify_with_tool(const std::filesystem::path& file, const std::filesystem::path& trust_anchors);

// The verdict of one run: its exit code and everything it wrote to its output and error streams.
SignatureVerdict verdict_of_tool_report(int exit_code, std::string_view report);

}  // namespace pemrow::platform
