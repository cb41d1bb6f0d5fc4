#include "app-windows/mcp/mcp_view.h"

#include <limits>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "core/json/date_time.h"

namespace pemrow::mcp {

std::string display_name(const Agent& agent) {
  return agent.name.empty() || agent.name == "unknown" ? agent.id : agent.name;
}

std::string agent_meta_line(const Agent& agent, std::chrono::system_clock::time_point now) {
  std::vector<std::string> parts;
  if (agent.level == "off") parts.push_back(i18n::translate("mcp.mCPPage.blockedItsToolsAreOff"));
  if (auto seen = json::parse_rfc3339(agent.last_seen)) {
    // Whole seconds truncated towards zero; a time in the future reads as under a minute.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *seen).count();
    parts.push_back(i18n::translate_with_args("mcp.mCPPage.lastUsed", {i18n::format_ago(age)}));
  }
  if (agent.calls != 0) {
    auto calls = static_cast<std::int64_t>(std::min<std::uint64_t>(agent.calls, std::numeric_limits<std::int64_t>::max()));
    parts.push_back(i18n::translate_with_args("count.call", {calls}));
  }
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += " \u00b7 ";
    line += part;
  }
  return line;
}

std::string format_call_duration(std::uint64_t ms) {
  if (ms > 999) return i18n::translate_with_args("units.seconds", {static_cast<double>(ms) / 1000.0});
  return i18n::translate_with_args("mcp.mCPPage.ms", {std::to_string(ms)});
}

McpViewVM build_view(const McpState& state, std::chrono::system_clock::time_point now) {
  McpViewVM view;
  view.loaded = state.loaded;
  view.error = state.error;
  view.prompt = state.clients.prompt;
  view.snippet = state.clients.snippet;
  for (const Agent& agent : state.clients.clients) {
    view.agents.push_back({agent.id, display_name(agent), agent.version, agent_meta_line(agent, now), agent.level,
                           agent.default_level, state.busy.contains(agent.id)});
  }
  for (const Activity& entry : state.activity) {
    McpActivityVM row;
    row.id = entry.time + entry.client + entry.tool;
    row.time = format_activity_time(entry.time);
    const Agent* known = nullptr;
    for (const Agent& agent : state.clients.clients) {
      if (agent.id == entry.client) {
        known = &agent;
        break;
      }
    }
    if (known) row.client = display_name(*known);
    else if (entry.client_name && !entry.client_name->empty()) row.client = *entry.client_name;
    else row.client = entry.client;
    row.tool = entry.tool;
    row.summary = entry.summary.empty() ? "\u2014" : entry.summary;
    row.ok = entry.ok;
    row.duration = format_call_duration(entry.ms);
    if (!entry.ok) row.error = entry.error;
    view.activity.push_back(std::move(row));
  }
  return view;
}

McpBlockedVM blocked_view(const Agent& agent) {
  return {i18n::translate_with_args("mcp.mCPPage.blockedItsPemrowToolsAreOff", {display_name(agent)}), agent.id, agent.level};
}

}  // namespace pemrow::mcp
