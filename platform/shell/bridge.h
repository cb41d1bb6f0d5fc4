#pragma once
// The command bridge between pages and the native side, as the native side sees it: one message
// per command a page sends, a reply slot that takes exactly one answer from any thread, and
// ordered channels on which the native side sends messages to the page that made them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::shell {

// The one answer to a command. Copies share the slot; the first answer wins, later ones are
// dropped. A slot dropped unanswered answers with an error so that no page promise hangs.
class Reply {
 public:
  struct Slot;
  explicit Reply(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  void ok(const nlohmann::json& value) const;
  // `json_text` must be one complete JSON value.
  void ok_text(std::string json_text) const;
  void error(std::string text) const;

 private:
  std::shared_ptr<Slot> slot_;
};

// A raw request body (commands whose bytes must not be re-encoded, such as terminal keystrokes).
struct RawBody {
  std::vector<std::uint8_t> bytes;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct CommandMessage {
  std::string name;
  std::string window;  // label of the window whose page sent the command
  nlohmann::json args = nlohmann::json::object();
  std::optional<RawBody> raw;
  Reply reply;
};

// An ordered channel created by a page and passed among a command's arguments. Messages carry
// sequence numbers from 0; `close` sends the closing message after the last one. Thread-safe.
class Channel {
 public:
  struct State;
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send(const nlohmann::json& payload) const;
  void close() const;
  std::uint64_t id() const;

 private:
  std::shared_ptr<State> state_;
};

// The channel named by the argument `key` of a command (the page writes {"__channel__": id}), or
// the invalid-arguments error.
Result<Channel> channel_argument(const CommandMessage& message, const std::string& key);
// The id in the argument `key` written as {marker: id}, for each kind of channel a page can name;
// `what` names the kind in the invalid-arguments error.
Result<std::uint64_t> channel_id_argument(const CommandMessage& message, const std::string& key,
                                          const std::string& marker, const std::string& what);

// The bridge's own binding errors, worded once for every command.
std::string unknown_command_error(const std::string& command);
std::string missing_key_error(const std::string& command, const std::string& key);
std::string invalid_args_error(const std::string& command, const std::string& key, const std::string& reason);

}  // namespace pemrow::shell
