#pragma once
// Faults that tests inject into a running supervisor, for the failures a real engine cannot be
// made to show on demand. The supervisor reads them from a JSON file named on its command line
// (--faults FILE), afresh for every connection, so a test changes them while it runs:
//
//   {"rules": [{"pipe": "docker", "method": "GET", "path": "/containers/json",
//               "status": 500, "message": "injected"},
//              {"pipe": "docker", "path": "/pemrow/stats", "cut_after_bytes": 300},
//              {"pipe": "docker", "path": "/events", "delay_ms": 1500},
//              {"pipe": "control", "cut_after_lines": 1}]}
//
// `path` is a prefix of the request path (API version removed); the first matching rule applies.
// A rule can also ask for a path `suffix` ("/start"), for `query` parameters (decoded; a value
// ending in "*" is a prefix: {"name": "web-recreate-*"}), and apply only to its first `times`
// matches in the supervisor's life (a rule's count is kept by its text).
// Without the option no fault is ever applied.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrow::standin {

struct Fault {
  std::optional<unsigned> status;  // answer this status (with `message`) instead of the real reply
  std::string message = "injected fault";
  std::optional<std::uint64_t> cut_after_bytes;  // close after this many bytes of the reply
  std::optional<std::uint64_t> cut_after_lines;  // control: close after this many state lines
  std::uint64_t delay_ms = 0;                     // wait before answering
};

// The fault for one request; none when the file is absent, unreadable or has no matching rule.
// `target` is the whole request target, for the rules that look at its query.
std::optional<Fault> find_fault(const std::filesystem::path& rules_file, std::string_view pipe,
                                std::string_view method, std::string_view path, std::string_view target = {});

}  // namespace pemrow::standin
