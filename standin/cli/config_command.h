#pragma once
// `pemrow config get` and `pemrow config set`: the machine settings in the root's config.toml,
// read and changed under a lock, a change refused when the file no longer has the hash the
// caller read.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "standin/cli/cli_reply.h"
#include "standin/config/config_toml.h"
#include "standin/config/host_limits.h"

namespace pemrow::standin {

// `applied`: the settings the running machine was started with (none when it is not running);
// keys whose saved value differs are reported as needing a restart.
CliReply config_get(const std::filesystem::path& root, const HostLimits& limits,
                    const std::optional<MachineConfig>& applied);

// `args`: what follows "config set", in any order: --json, --expect-hash H, --stdin, key=value.
// `input`: standard input, read only with --stdin.
CliReply config_set(const std::filesystem::path& root, const HostLimits& limits, const std::vector<std::string>& args,
                    const std::string& input);

}  // namespace pemrow::standin
