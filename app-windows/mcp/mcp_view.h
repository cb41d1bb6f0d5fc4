#pragma once
// The Model Context Protocol page's view, built from what the command-line program last reported:
// pure functions of the page's state and the current time, texts in the current language.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/mcp/records/mcp_records.h"
#include "app-windows/mcp/records/mcp_view_models.h"

namespace pemrow::mcp {

// What the page holds between refreshes.
struct McpState {
  Clients clients;                    // prompt, snippet and agents of the last clients report
  std::vector<Activity> activity;     // the last activity report
  std::optional<std::string> error;   // of the last failed refresh or level change
  std::set<std::string> busy;         // agents whose level change is running
  bool loaded = false;                // the first refresh has ended
};

// The agent's name, or its id when it gave none (empty or exactly "unknown").
std::string display_name(const Agent& agent);

// "Blocked, its tools are off · Last used 5m ago · 3 calls", each part only where it applies.
std::string agent_meta_line(const Agent& agent, std::chrono::system_clock::time_point now);

// "999 ms" up to 999, else seconds with one decimal ("1.0 s").
std::string format_call_duration(std::uint64_t ms);

// The local time of day of an RFC 3339 time stamp with seconds, in the current language's own
// form; empty when the text is not a time stamp.
std::string format_activity_time(std::string_view stamp);

McpViewVM build_view(const McpState& state, std::chrono::system_clock::time_point now);

// The `mcpBlocked` payload for an agent as it was reported before it was blocked.
McpBlockedVM blocked_view(const Agent& agent);

}  // namespace pemrow::mcp
