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
std::optional<Fault> find_fault(const std::filesystem::path& rules_file, std::string_view pipe,
                                std::string_view method, std::string_view path);

}  // namespace pemrow::standin
