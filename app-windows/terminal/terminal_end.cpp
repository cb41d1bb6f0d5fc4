/*
 * Judges how an exec ended from the engine's answer, then whether that ends the session or leads
 * to the next shell. The checks run from failed inspection to closed session to still running to
 * exit code, and the first match wins.
 */
#include "app-windows/terminal/terminal_end.h"

#include <algorithm>
#include <limits>

namespace pemrow::terminal {

bool is_no_such_exec(const Error& error) {
  if (const Error* http = find_http(error); http && http->status == 404) return true;
  std::string text = long_text(error);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("no such exec") != std::string::npos;
}

TerminalEnd exec_state_from_inspect(const Result<nlohmann::json>& inspected, bool closed, bool typed_line) {
  if (!inspected) {
    if (is_no_such_exec(inspected.error())) return EngineRestarted{};
    return Disconnected{true};
  }
  if (closed) return Closed{};
  const nlohmann::json& value = *inspected;
  if (!value.is_object()) return Disconnected{false};
  auto running = value.find("Running");
  if (running != value.end() && running->is_boolean() && running->get<bool>()) return Disconnected{false};
  auto exit = value.find("ExitCode");
  if (exit == value.end() || !exit->is_number_integer()) return Disconnected{false};
  // A larger unsigned value would wrap when read as signed: 18446744073709551615 would become -1
  // and pass for `Lost`.
  if (exit->is_number_unsigned() && exit->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Disconnected{false};
  const std::int64_t code = exit->get<std::int64_t>();
  if (code == -1) return Lost{};
  // Shells use 126 for a command that cannot be run and 127 for one not found. Once a line was
  // typed, the code may be that of the user's last command, so it counts as a plain exit.
  if ((code == 126 || code == 127) && !typed_line) {
    std::string entrypoint;
    auto config = value.find("ProcessConfig");
    if (config != value.end() && config->is_object()) {
      auto e = config->find("entrypoint");
      if (e != config->end() && e->is_string()) entrypoint = e->get<std::string>();
    }
    return CouldNotStart{std::move(entrypoint), code};
  }
  return Exited{code};
}

std::optional<TerminalEnd> session_end_after(TerminalEnd outcome, bool first_shell, bool closed) {
  const auto* not_started = std::get_if<CouldNotStart>(&outcome);
  // Only 127 from the first shell goes on; 126, or 127 from a later shell, is returned as it
  // stands.
  if (!first_shell || !not_started || not_started->code != 127) return outcome;
  if (closed) return Closed{};
  return std::nullopt;
}

}  // namespace pemrow::terminal
