#pragma once
// Why one connection of a terminal ended, and how the engine's inspection of the exec decides it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error/error.h"

namespace pemrow::terminal {

struct Exited {
  std::int64_t code = 0;
};
struct CouldNotStart {
  std::string entrypoint;
  std::int64_t code = 0;
};
struct EngineRestarted {};
struct Lost {};
struct Closed {};
struct Disconnected {
  bool engine_stopped = false;
};
struct Failed {
  std::string text;
};
struct NoShellToRun {};

using TerminalEnd = std::variant<Exited, CouldNotStart, EngineRestarted, Lost, Closed, Disconnected, Failed, NoShellToRun>;

// Whether a failed inspection says that the engine no longer knows the exec: its status 404, or
// "no such exec" in any letter case (engines differ in how they write it).
bool is_no_such_exec(const Error& error);

// The outcome from the exec inspection (a value, or its failure) and the session's flags.
TerminalEnd exec_state_from_inspect(const Result<nlohmann::json>& inspected, bool closed, bool typed_line);

// What one shell's outcome means for its session: empty when the next shell is to be tried (the
// first one was not found), else how the session ended. A session closed while its first shell was
// failing to start ends as closed: only the close kept the next shell from being tried.
std::optional<TerminalEnd> session_end_after(TerminalEnd outcome, bool first_shell, bool closed);

}  // namespace pemrow::terminal
