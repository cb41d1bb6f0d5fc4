/*
 * Turns the page's state and a given time into the texts and rows that the page shows.
 * `build_view` walks the agents and the activity once each, leaving names, status lines and
 * durations to the small functions above it, which take their words from the current language.
 * Nothing here reads the clock or changes the state, so the same input in the same language and
 * time zone gives the same view. That lets a caller compare two views to see whether anything
 * changed.
 */
#include "app-windows/mcp/mcp_view.h"

#include <limits>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "core/json/date_time.h"

namespace pemrow::mcp {

std::string display_name(const Agent& agent) {
  return agent.name.empty() || agent.name == "unknown" ? agent.id : agent.name;
}

namespace {

// Whole seconds truncated towards zero; a time in the future reads as under a minute. Nanoseconds
// in 64 bits span only 292 years either way, less than lies between the earliest and the latest
// time stamp a report may carry: past that the difference is taken in whole seconds.
std::int64_t age_in_seconds(std::chrono::system_clock::time_point now, json::DateTime seen) {
  using namespace std::chrono;
  const std::int64_t now_ns = time_point_cast<nanoseconds>(now).time_since_epoch().count();
  // The builtin reports overflow instead of wrapping. A stamp from 1677 seen in 2026 lies about
  // 348 years back, beyond the 292, and so takes the path in seconds below.
  if (std::int64_t age_ns = 0; !__builtin_sub_overflow(now_ns, seen.time_since_epoch().count(), &age_ns)) {
    // An age of 299.1 s becomes 299, which reads as 4 minutes and not 5.
    return age_ns / 1'000'000'000;
  }
  return duration_cast<seconds>(now.time_since_epoch()).count() - duration_cast<seconds>(seen.time_since_epoch()).count();
}

}  // namespace

std::string agent_meta_line(const Agent& agent, std::chrono::system_clock::time_point now) {
  std::vector<std::string> parts;
  if (agent.level == "off") parts.push_back(i18n::translate("mcp.mCPPage.blockedItsToolsAreOff"));
  // A `last_seen` that is empty or not a time stamp just leaves this part out.
  if (auto seen = json::parse_rfc3339(agent.last_seen)) {
    parts.push_back(i18n::translate_with_args("mcp.mCPPage.lastUsed", {i18n::format_ago(age_in_seconds(now, *seen))}));
  }
  if (agent.calls != 0) {
    // The count is capped before the cast to a signed number; a larger one would come out
    // negative.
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
    // Built from the stamp as reported and not from the displayed time, so it does not vary with
    // language or time zone.
    row.id = entry.time + entry.client + entry.tool;
    row.time = format_activity_time(entry.time);
    const Agent* known = nullptr;
    // The first agent with the id wins. Its present name takes precedence over the name stored
    // with the call, which serves only for agents no longer listed.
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
    // An error sent along with a successful call is dropped.
    if (!entry.ok) row.error = entry.error;
    view.activity.push_back(std::move(row));
  }
  return view;
}

McpBlockedVM blocked_view(const Agent& agent) {
  return {i18n::translate_with_args("mcp.mCPPage.blockedItsPemrowToolsAreOff", {display_name(agent)}), agent.id, agent.level};
}

}  // namespace pemrow::mcp
