/*
 * Keeps a map from command name to handler and runs the one a message asks for. A synchronous
 * handler finishes and replies before invoke returns, while a task handler is spawned and replies
 * later. Both kinds answer through send_reply.
 */
#include "app-windows/commands/dispatcher.h"

#include "core/runtime/runtime.h"

namespace pemrow::commands {

std::string bytes_payload_error(const std::string& command, const std::string& key) {
  return "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload";
}

std::string not_managed_error(const std::string& command, const std::string& key) {
  return "state `" + key + "` is not managed for command `" + command + "`";
}

std::string not_a_window_error(const std::string& command) {
  return "command " + command + " was not sent by the page of a window";
}

// Registering a name again replaces its handler, of either kind. Exactly one of the two functions
// is filled, and invoke tells the kinds apart by that.
void CommandTable::sync(std::string name, SyncHandler handler) { entries_[std::move(name)] = Entry{std::move(handler), {}}; }

void CommandTable::task(std::string name, TaskHandler handler) { entries_[std::move(name)] = Entry{{}, std::move(handler)}; }

bool CommandTable::contains(std::string_view name) const { return entries_.contains(std::string(name)); }

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

void send_reply(const shell::CommandMessage& message, const Reply& reply) {
  if (reply) {
    message.reply.ok_text(*reply);
  } else {
    message.reply.error(reply.error().text);
  }
}

bool CommandTable::invoke(shell::Shell& app, shell::CommandMessage& message) const {
  auto it = entries_.find(message.name);
  if (it == entries_.end()) return false;
  const Entry& entry = it->second;
  if (entry.sync) {
    Call call(&app, message);
    send_reply(message, entry.sync(call));
    return true;
  }
  // The handler and call are parameters, not captures: parameters live in the coroutine's frame,
  // while captures would die with this temporary lambda at its first suspension.
  runtime::spawn([](TaskHandler handler, Call call) -> Task<void> {
    // Copied first, because the call is moved into the handler and the reply slot is still needed
    // afterwards.
    shell::CommandMessage message = call.message();
    send_reply(message, co_await handler(std::move(call)));
  }(entry.task, Call(&app, message)));
  return true;
}

CommandTable& command_table() {
  static CommandTable table;
  return table;
}

}  // namespace pemrow::commands
