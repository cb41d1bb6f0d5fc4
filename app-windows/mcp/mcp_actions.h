#pragma once
// The page's two actions: copying the agent prompt or the configuration snippet, and changing an
// agent's permission level through the command-line program, which reports a block as the event
// `mcpBlocked` so that the page can offer to undo it.

#include <functional>
#include <memory>
#include <string>

#include "app-windows/mcp/mcp_page.h"
#include "core/error/error.h"

namespace pemrow::mcp {

using ClipboardWriter = std::function<Status(const std::string& text)>;

// `what` is exactly "prompt" or "snippet": puts that text on the clipboard (under the page lock)
// and returns the confirmation to show.
Result<std::string> copy_text(McpPage& page, const std::string& what, const ClipboardWriter& write);

// Checks the level word and the agent, marks the agent busy and publishes; the change itself is
// `change_level`, run afterwards. Only an agent of the last clients report is acted on, so an id
// the page sends never reaches the program unless the program itself listed it.
Result<Agent> begin_level_change(McpPage& page, const std::string& id, const std::string& level);

// Runs `mcp permission`, clears the busy mark (keeping the program's message as the page's error
// when it failed), refreshes, and reports a successful block with the agent as it was before.
Task<void> change_level(std::shared_ptr<McpPage> page, Agent agent, std::string level);

}  // namespace pemrow::mcp
