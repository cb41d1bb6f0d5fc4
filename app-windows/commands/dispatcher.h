#pragma once
// The one command handler of the window shell: selects a command's handler by its exact name,
// binds its parameters (injected context and the page's JSON arguments) and replies with the
// handler's result or the first binding or body failure, as a text.
//
// Areas register their commands once, before the shell runs:
//
//   table.sync("set_filter", [](Call& c) -> Reply {
//     PEMROW_TRY(hub, c.state<Hub>("hub"));
//     ...
//   });
//
// Each handler binds its parameters in declaration order (injected first, then arguments) through
// `Call`; the first failure is the reply. A task handler runs on the async runtime, binding there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/error.h"
#include "core/json/json.h"
#include "core/json/value.h"
#include "core/runtime/task.h"
#include "platform/shell/bridge.h"
#include "platform/shell/shell.h"

namespace pemrow::commands {

// A reply: one complete JSON text.
using Reply = Result<std::string>;

inline Reply null_reply() { return std::string("null"); }
template <class T>
Reply value_reply(const T& value) {
  return json::write_compact(value);
}

std::string bytes_payload_error(const std::string& command, const std::string& key);
std::string not_managed_error(const std::string& command, const std::string& key);
std::string not_a_window_error(const std::string& command);

// The binding of one command's parameters.
class Call {
 public:
  // `app` is null only where no shell runs (tests of the binding rules).
  Call(shell::Shell* app, shell::CommandMessage message) : app_(app), message_(std::move(message)) {}

  const std::string& command() const { return message_.name; }
  shell::Shell& app() { return *app_; }
  const shell::CommandMessage& message() const { return message_; }

  // The label of the calling window.
  Result<std::string> window() const {
    if (message_.window.empty()) return fail(not_a_window_error(message_.name));
    return message_.window;
  }

  // The calling window as the owner of a box the command shows: none when the command came from no
  // window, and the box then has no owner.
  std::optional<std::string> owner_window() const {
    if (message_.window.empty()) return std::nullopt;
    return message_.window;
  }

  // A managed state, named by the key under which handlers receive it.
  template <class T>
  Result<std::shared_ptr<T>> state(const std::string& key) const {
    auto state = app_ ? app_->state<T>() : nullptr;
    if (!state) return fail(not_managed_error(message_.name, key));
    return state;
  }

  // A JSON argument of a type that must be given (a missing member fails with the missing-key error).
  template <class T>
  Result<T> arg(const std::string& key) const {
    const nlohmann::json* value = nullptr;
    if (auto bad = locate(key, value)) return fail(*bad);
    if (!value) return fail(shell::missing_key_error(message_.name, key));
    return decode<T>(key, *value);
  }

  // A JSON argument of an optional type: missing or null reads as none.
  template <class T>
  Result<std::optional<T>> optional_arg(const std::string& key) const {
    const nlohmann::json* value = nullptr;
    if (auto bad = locate(key, value)) return fail(*bad);
    if (!value || value->is_null()) return std::optional<T>();
    auto decoded = decode<T>(key, *value);
    if (!decoded) return fail(decoded.error());
    return std::optional<T>(std::move(*decoded));
  }

 private:
  std::optional<std::string> locate(const std::string& key, const nlohmann::json*& value) const {
    if (message_.raw) return bytes_payload_error(message_.name, key);
    if (!message_.args.is_object()) return std::nullopt;
    auto it = message_.args.find(key);
    if (it != message_.args.end()) value = &*it;
    return std::nullopt;
  }
  template <class T>
  Result<T> decode(const std::string& key, const nlohmann::json& value) const {
    auto read = json::read_value<T>(value);
    if (!read) return fail(shell::invalid_args_error(message_.name, key, read.error().text));
    return read;
  }

  shell::Shell* app_;
  shell::CommandMessage message_;
};

using SyncHandler = std::function<Reply(Call&)>;
using TaskHandler = std::function<Task<Reply>(Call)>;

class CommandTable {
 public:
  void sync(std::string name, SyncHandler handler);
  void task(std::string name, TaskHandler handler);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;

  // The shell's command handler: false for a name that has no handler.
  bool invoke(shell::Shell& app, shell::CommandMessage& message) const;

 private:
  struct Entry {
    SyncHandler sync;
    TaskHandler task;
  };
  std::unordered_map<std::string, Entry> entries_;
};

// The table every area registers into; read-only once the shell runs.
CommandTable& command_table();

// Replies through the message's slot: the text, or the error's own text.
void send_reply(const shell::CommandMessage& message, const Reply& reply);

}  // namespace pemrow::commands

// Ends the calling handler with the failure of an expression, else binds its value.
#define PEMROW_TRY(name, expr)              \
  auto name##_result = (expr);              \
  if (!name##_result) return pemrow::fail(name##_result.error()); \
  auto name = std::move(*name##_result)
#define PEMROW_CO_TRY(name, expr)           \
  auto name##_result = (expr);              \
  if (!name##_result) co_return pemrow::fail(name##_result.error()); \
  auto name = std::move(*name##_result)
