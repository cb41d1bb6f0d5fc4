/*
 * Turns the page's calls into work on the shared `McpPage`, found as the state `mcp`. Copying
 * finishes within the call, while a level change is checked there and then goes on in a spawned
 * task.
 */
#include "app-windows/mcp/mcp_commands.h"

#include "app-windows/commands/dispatcher.h"
#include "app-windows/mcp/mcp_actions.h"
#include "app-windows/mcp/mcp_visibility.h"
#include "core/json/value.h"
#include "core/runtime/runtime.h"
#include "platform/shell/clipboard.h"

namespace pemrow::commands {

void register_mcp_commands(CommandTable& table) {
  table.sync("mcp_visible", [](Call& c) -> Reply {
    PEMROW_TRY(window, c.window());
    PEMROW_TRY(page, c.state<mcp::McpPage>("mcp"));
    PEMROW_TRY(visible, c.arg<bool>("visible"));
    if (visible) {
      // A window that goes away takes its page with it: the page counts as hidden then.
      c.app().add_window_listener(window, [page](shell::WindowEvent event) {
        if (event == shell::WindowEvent::destroyed) mcp::set_visible(page, false);
      });
    }
    mcp::set_visible(page, visible);
    // The view comes back with the reply, so the page need not wait for an `mcp` event, which is
    // sent only when the text changes.
    return value_reply(json::to_value(mcp::view(*page)));
  });
  table.sync("mcp_copy", [](Call& c) -> Reply {
    PEMROW_TRY(page, c.state<mcp::McpPage>("mcp"));
    PEMROW_TRY(what, c.arg<std::string>("what"));
    PEMROW_TRY(confirmation, mcp::copy_text(*page, what, shell::write_clipboard_text));
    return value_reply(confirmation);
  });
  table.sync("mcp_level", [](Call& c) -> Reply {
    PEMROW_TRY(page, c.state<mcp::McpPage>("mcp"));
    PEMROW_TRY(id, c.arg<std::string>("id"));
    PEMROW_TRY(level, c.arg<std::string>("level"));
    PEMROW_TRY(agent, mcp::begin_level_change(*page, id, level));
    // The reply does not wait for the program; the outcome reaches the page through later events.
    // The task shares ownership of `page`.
    runtime::spawn(mcp::change_level(page, std::move(agent), std::move(level)));
    return null_reply();
  });
}

}  // namespace pemrow::commands
