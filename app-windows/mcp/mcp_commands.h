#pragma once
// The Model Context Protocol page's commands: mcp_visible, mcp_copy and mcp_level.

namespace pemrow::commands {

class CommandTable;
void register_mcp_commands(CommandTable& table);

}  // namespace pemrow::commands
