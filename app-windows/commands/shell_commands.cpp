#include "app-windows/commands/shell_commands.h"

#include "app-windows/commands/dispatcher.h"
#include "platform/shell/open_url.h"
#include "platform/shell/shell.h"

namespace pemrow::commands {

void register_shell_commands(CommandTable& table) {
  // Only http and https links reach the desktop's opener; anything else is dropped quietly, as the
  // page has nothing to show for it.
  table.sync("open_url", [](Call& c) -> Reply {
    PEMROW_TRY(url, c.arg<std::string>("url"));
    shell::shell_open_url(url);
    return null_reply();
  });
  table.sync("quit", [](Call& c) -> Reply {
    c.app().exit(0);
    return null_reply();
  });
}

}  // namespace pemrow::commands
