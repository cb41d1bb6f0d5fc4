/*
 * Wraps a command handler in one that compares the sender's window label exactly, so "Main" is
 * refused where only "main" is allowed.
 */
#include "app-windows/app/window_gate.h"

#include <algorithm>
#include <utility>

namespace pemrow::app {

shell::CommandHandler gate_commands(std::vector<std::string> allowed_windows, shell::CommandHandler next) {
  return [allowed = std::move(allowed_windows), next = std::move(next)](shell::CommandMessage& message) {
    if (std::find(allowed.begin(), allowed.end(), message.window) == allowed.end()) {
      message.reply.error("the window " + message.window + " may not call commands");
      // Counts as handled, since the error is already the reply.
      return true;
    }
    return next(message);
  };
}

}  // namespace pemrow::app
