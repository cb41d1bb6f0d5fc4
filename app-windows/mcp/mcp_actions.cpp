/*
 * Carries out the page's actions, a level change in two stages: `begin_level_change` checks the
 * request and marks the agent busy, and `change_level` runs the program and removes the mark. Both
 * touch the state under the page lock and publish after releasing it.
 */
#include "app-windows/mcp/mcp_actions.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/run_cli.h"
#include "core/json/value.h"

namespace pemrow::mcp {

Result<std::string> copy_text(McpPage& page, const std::string& what, const ClipboardWriter& write) {
  std::lock_guard hold(page.lock);
  const std::string* text = nullptr;
  std::string_view confirmation;
  if (what == "snippet") {
    text = &page.state.clients.snippet;
    confirmation = "mcp.mCPPage.copiedAddItToTheAppSMcpSettings";
  } else if (what == "prompt") {
    text = &page.state.clients.prompt;
    confirmation = "mcp.mCPPage.copiedPasteItIntoYourAgent";
  } else {
    return fail("nothing to copy: " + what);
  }
  // `text` points into the page's state, so the lock stays held until the write returns.
  if (auto written = write(*text); !written) return fail(short_text(written.error()));
  return i18n::translate(confirmation);
}

Result<Agent> begin_level_change(McpPage& page, const std::string& id, const std::string& level) {
  if (level != "read" && level != "manage" && level != "full" && level != "off") return fail("unknown level " + level);
  // The program takes the id as a plain argument: one that begins with "-" would read as an option.
  if (id.starts_with("-")) return fail("unusable agent id " + id);
  Agent agent;
  {
    std::lock_guard hold(page.lock);
    const auto& agents = page.state.clients.clients;
    auto found = std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == id; });
    if (found == agents.end()) return fail("unknown agent " + id);
    agent = *found;
    page.state.busy.insert(id);
  }
  // `publish` takes the page lock itself, and one thread cannot take a `std::mutex` twice, so the
  // block above has to end first.
  publish(page);
  return agent;
}

Task<void> change_level(std::shared_ptr<McpPage> page, Agent agent, std::string level) {
  std::vector<std::string> args = {"mcp", "permission", agent.id, level, "--json"};
  auto ran = co_await pipes::run_cli_program(page->program, page->root, args);
  {
    std::lock_guard hold(page->lock);
    page->state.busy.erase(agent.id);
    if (!ran) page->state.error = strip_cli_prefix(short_text(ran.error()), args);
  }
  // Shows the cleared mark right away, without waiting for the program runs in `refresh`.
  publish(*page);
  co_await refresh(page);
  // `agent` is the copy made before the change; a failed run sends no event.
  if (level == "off" && ran) page->emit("mcpBlocked", json::write_compact(json::to_value(blocked_view(agent))));
}

}  // namespace pemrow::mcp
