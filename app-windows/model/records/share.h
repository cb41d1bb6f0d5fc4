#pragma once
// The supervisor's status of the mirrored folders (GET /pemrow/shares: a bare array of Share).
// Every member is defaulted; texts keep the reply's bytes unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

// Changes made in containers on their way back to the host folder.
struct Writeback {
  std::uint64_t pending = 0;
  std::uint64_t failed = 0;
  std::uint64_t conflicts = 0;
  std::optional<std::string> error;
  bool operator==(const Writeback&) const = default;
};
constexpr auto describe(json::Tag<Writeback>) {
  using namespace json;
  return record<Writeback>("Writeback", defaulted("Pending", &Writeback::pending),
                           defaulted("Failed", &Writeback::failed), defaulted("Conflicts", &Writeback::conflicts),
                           defaulted("Error", &Writeback::error));
}

// The initial copy of a folder into the machine, and what was found while copying.
struct Progress {
  std::optional<std::string> id;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool initial_done = false;
  std::vector<std::string> containers;
  std::optional<std::string> git;  // "windows": the repository's metadata stays on the host
  std::optional<std::string> repository;
  bool operator==(const Progress&) const = default;
};
constexpr auto describe(json::Tag<Progress>) {
  using namespace json;
  return record<Progress>("Progress", defaulted("Id", &Progress::id), defaulted("Files", &Progress::files),
                          defaulted("Bytes", &Progress::bytes), defaulted("InitialDone", &Progress::initial_done),
                          defaulted("Containers", &Progress::containers), defaulted("Git", &Progress::git),
                          defaulted("Repository", &Progress::repository));
}

struct Share {
  std::optional<std::string> id;
  std::string path;
  std::string state;  // only "failed" is told apart
  std::optional<std::string> error;
  std::optional<std::string> relay;  // only "disconnected" is told apart
  std::optional<std::string> relay_error;
  Writeback writeback;
  std::optional<Progress> sync;
  bool operator==(const Share&) const = default;
};
constexpr auto describe(json::Tag<Share>) {
  using namespace json;
  return record<Share>("Share", defaulted("Id", &Share::id), defaulted("Path", &Share::path),
                       defaulted("State", &Share::state), defaulted("Error", &Share::error),
                       defaulted("Relay", &Share::relay), defaulted("RelayError", &Share::relay_error),
                       defaulted("Writeback", &Share::writeback), defaulted("Sync", &Share::sync));
}

}  // namespace pemrow
