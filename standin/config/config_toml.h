#pragma once
// The machine settings file, config.toml in the data root. Only top-level `key = value` lines are
// read; other lines (comments, tables, keys of other tools) are kept as they are when a change is
// written, so a hand-edited file keeps its shape.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/error/error.h"

namespace pemrow::standin {

struct MachineConfig {
  std::int64_t cpus = 0;
  std::int64_t memory_gib = 0;
  std::int64_t disk_gib = 0;
  bool sync_binds = true;

  friend bool operator==(const MachineConfig&, const MachineConfig&) = default;
};

using ConfigValue = std::variant<std::int64_t, bool>;

// Why a config.toml could not be used; `key` names the setting at fault when there is one.
struct ConfigProblem {
  enum class Kind { missing, unreadable, invalid } kind = Kind::invalid;
  std::string message;
  std::optional<std::string> key;
};

struct ConfigFile {
  std::string text;  // the bytes as read
  std::string hash;  // identifies those bytes: SHA-256, lower-case hex
  MachineConfig values;
};

std::string config_hash(std::string_view text);

// Reads the text of a config.toml; every one of the four keys must be present with its type.
std::variant<MachineConfig, ConfigProblem> parse_config(std::string_view text);

std::variant<ConfigFile, ConfigProblem> read_config(const std::filesystem::path& file);

// The file text with `changes` applied: a key's existing line is replaced in place, a missing key
// is appended. Keys are among cpus, memory_gib, disk_gib, sync_binds.
std::string apply_config_changes(std::string_view text, const std::map<std::string, ConfigValue>& changes);

std::string render_config(const MachineConfig& config);

// Written whole to `file`.tmp, flushed, then moved over `file`.
Status write_file_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace pemrow::standin
