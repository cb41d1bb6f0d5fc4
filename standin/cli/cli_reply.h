#pragma once
// What one run of `pemrow` answers: an exit status and, with --json, one JSON document on
// standard output. A failure is the document {"error": {"code", "message", ...}} with status
// 1 (failed), 2 (refused), 3 (changed since it was read) or 4 (busy: try again).

#include <string>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

enum ExitStatus { exit_ok = 0, exit_failed = 1, exit_refused = 2, exit_conflict = 3, exit_busy = 4 };

struct CliReply {
  int status = exit_ok;
  nlohmann::json document;
};

CliReply cli_success(nlohmann::json document);
// `extra` members (key, hash, limits) are added to the error record.
CliReply cli_failure(int status, std::string code, std::string message, nlohmann::json extra = nlohmann::json::object());

}  // namespace pemrow::standin
