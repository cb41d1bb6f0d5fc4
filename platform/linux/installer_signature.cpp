#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/child_process.h"
#include "platform/installer_signature.h"
#include "platform/linux/authenticode_tool.h"

namespace pemrow::platform {
namespace {

bool has(std::string_view report, std::string_view text) { return report.find(text) != std::string_view::npos; }

// Both streams to their ends, read side by side so that neither fills while the other is read.
std::string read_both(ChildProcess& child) {
  std::string report;
  pollfd fds[2] = {{child.stdout_pipe().get(), POLLIN, 0}, {child.stderr_pipe().get(), POLLIN, 0}};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Unread, the child could block on a full pipe for ever.
      child.kill();
      break;
    }
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fd.fd = -1;
        --open;
      } else {
        report.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  return report;
}

}  // namespace

SignatureVerdict verdict_of_tool_report(int exit_code, std::string_view report) {
  if (exit_code == 0 && has(report, "Signature verification: ok")) return verdict_of_result(0);
  if (has(report, "No signature found")) return verdict_of_result(trust_e_nosignature);
  if (has(report, "Failed to open file")) return verdict_of_result(crypt_e_file_error);
  // Not a file form that carries Authenticode signatures (an ELF program, a text).
  if (has(report, "unsupported input file type")) return verdict_of_result(trust_e_subject_form_unknown);
  if (has(report, "MISMATCH")) return verdict_of_result(trust_e_bad_digest);
  if (has(report, "certificate has expired")) return verdict_of_result(cert_e_expired);
  if (has(report, "self-signed certificate") || has(report, "self signed certificate"))
    return verdict_of_result(cert_e_untrustedroot);
  if (has(report, "unable to get local issuer certificate")) return verdict_of_result(cert_e_chaining);
  return verdict_of_result(trust_e_fail);
}

SignatureVerdict verify_with_tool(const std::filesystem::path& file, const std::filesystem::path& trust_anchors) {
  // No certificate revocation lists, as the Windows check asks for none; nothing is fetched.
  auto child = spawn_child({.program = "osslsigncode",
                            .args = {"verify", "-CAfile", trust_anchors.string(), "-ignore-cdp", "-ignore-crl", "-in",
                                     file.string()}});
  if (!child) return verdict_of_result(trust_e_provider_unknown);
  std::string report = read_both(*child);
  auto ended = child->wait();
  if (!ended || ended->signal != 0) return verdict_of_result(trust_e_fail);
  return verdict_of_tool_report(ended->code, report);
}

SignatureVerdict verify_installer_signature(const std::filesystem::path& file) {
  return verify_with_tool(file, system_trust_anchors);
}

}  // namespace pemrow::platform
