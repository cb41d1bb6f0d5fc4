#pragma once
// `pemrow mcp`: the bridge's clients, recent tool calls and permission levels, kept in files
// under the root's mcp folder: clients.json ({"clients": [agent...]}, written by the bridge),
// activity.jsonl (one tool call per line, oldest first) and levels.json ({"levels": {id: level}},
// written here).

#include <filesystem>
#include <string>

#include "standin/cli/cli_reply.h"

namespace pemrow::standin {

CliReply mcp_clients(const std::filesystem::path& root);
CliReply mcp_activity(const std::filesystem::path& root, long count);
// Only the four levels, and only for a client the bridge has listed.
CliReply mcp_permission(const std::filesystem::path& root, const std::string& id, const std::string& level);

}  // namespace pemrow::standin
