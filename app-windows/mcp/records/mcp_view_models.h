#pragma once
// The Model Context Protocol page's view (event `mcp`, reply of `mcp_visible`) and the payload of
// the event `mcpBlocked`. Both are sent as value trees, so their members, and those of the rows,
// come out in byte order of their names. Every text is already translated.

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct McpAgentVM {
  std::string id;
  std::string name;  // the display name: the id when the agent gave none
  std::string version;
  std::string status;  // blocked, last used and calls, joined by " · "
  std::string level;
  std::string default_level;
  bool busy = false;  // a level change for this id is under way
};
constexpr auto describe(json::Tag<McpAgentVM>) {
  using namespace json;
  return record<McpAgentVM>("McpAgentVM", required("id", &McpAgentVM::id), required("name", &McpAgentVM::name),
                            required("version", &McpAgentVM::version), required("status", &McpAgentVM::status),
                            required("level", &McpAgentVM::level), required("default_level", &McpAgentVM::default_level),
                            required("busy", &McpAgentVM::busy));
}

struct McpActivityVM {
  std::string id;    // time, client and tool joined
  std::string time;  // local time of day; empty when the reported time cannot be read
  std::string client;
  std::string tool;
  std::string summary;
  bool ok = false;
  std::string duration;
  std::optional<std::string> error;  // null when the call succeeded
};
constexpr auto describe(json::Tag<McpActivityVM>) {
  using namespace json;
  return record<McpActivityVM>("McpActivityVM", required("id", &McpActivityVM::id), required("time", &McpActivityVM::time),
                               required("client", &McpActivityVM::client), required("tool", &McpActivityVM::tool),
                               required("summary", &McpActivityVM::summary), required("ok", &McpActivityVM::ok),
                               required("duration", &McpActivityVM::duration), optional("error", &McpActivityVM::error));
}

struct McpViewVM {
  bool loaded = false;  // false until the first refresh has ended
  std::optional<std::string> error;
  std::string prompt;
  std::string snippet;
  std::vector<McpAgentVM> agents;
  std::vector<McpActivityVM> activity;
};
constexpr auto describe(json::Tag<McpViewVM>) {
  using namespace json;
  return record<McpViewVM>("McpViewVM", required("loaded", &McpViewVM::loaded), optional("error", &McpViewVM::error),
                           required("prompt", &McpViewVM::prompt), required("snippet", &McpViewVM::snippet),
                           required("agents", &McpViewVM::agents), required("activity", &McpViewVM::activity));
}

struct McpBlockedVM {
  std::string text;
  std::string id;
  std::string previous;  // the level before the block, which the toast's Undo restores
};
constexpr auto describe(json::Tag<McpBlockedVM>) {
  using namespace json;
  return record<McpBlockedVM>("McpBlockedVM", required("text", &McpBlockedVM::text), required("id", &McpBlockedVM::id),
                              required("previous", &McpBlockedVM::previous));
}

}  // namespace pemrow
