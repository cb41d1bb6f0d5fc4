#pragma once
// The two `config` forms of the supervisor's command-line program, as the resources pane runs
// them: the get form reads config.toml with this machine's limits, the set form writes a change
// only while the file still has the hash that was read. Exit status and standard output become
// one typed outcome; standard error is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/settings_resources/records/config_records.h"
#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::settings_resources {

struct GetReply {
  enum class Kind { loaded, invalid, failed };
  Kind kind = Kind::failed;
  ConfigGet config;  // loaded
  CliError error;    // invalid, failed
};

struct SetReply {
  enum class Kind { written, failed, refused, conflict, retry };
  Kind kind = Kind::failed;
  Values values;  // written
  CliError error;  // every other kind
};

// A local failure: code "error", the failure's text as the message.
CliError local_error(std::string message);

GetReply parse_config_get(std::uint32_t status, const std::string& output);
SetReply parse_config_set(std::uint32_t status, const std::string& output);

struct ConfigRun {
  std::uint32_t status = 0;
  std::string output;  // standard output, decoded as UTF-8 with bad sequences replaced
};

// `program --root ROOT ARGS...` with `input` written to its standard input (empty without it);
// standard error goes to the null device. A run that is abandoned kills the child.
Task<Result<ConfigRun>> run_config_cli(std::filesystem::path program, std::filesystem::path root,
                                       std::vector<std::string> args, std::optional<std::string> input);

Task<GetReply> config_get(std::filesystem::path program, std::filesystem::path root);

// `change`: the keys to write with their integer values. Busy (exit 4) is asked once more, a
// second later; that second outcome is final.
Task<SetReply> config_set(std::filesystem::path program, std::filesystem::path root, std::string hash,
                          nlohmann::json change);

}  // namespace pemrow::settings_resources
