/*
 * Carries command answers and channel messages from any thread to the page. A Reply's copies share
 * one slot, which posts its outcome to the main thread once. A Channel's copies share one state,
 * whose lock covers both numbering and posting. The argument readers turn a command's JSON into
 * channels, or into the error text that the page will see.
 */
#include "platform/shell/bridge.h"

#include "platform/shell/bridge_internal.h"
#include "platform/shell/main_thread.h"

namespace pemrow::shell {

// Reads the flag without the lock, since no other owner is left when the destructor runs.
Reply::Slot::~Slot() {
  if (!answered && deliver) {
    // Posted: the last copy of a reply may be dropped on any thread.
    post_to_main([deliver = std::move(deliver)] { deliver(false, "the command ended without a reply"); });
  }
}

void Reply::Slot::answer(bool ok, std::string text) {
  {
    std::lock_guard guard(lock);
    if (answered) return;
    answered = true;
  }
  // `deliver` is copied into the task, so the slot may be gone before the main thread runs it.
  post_to_main([deliver = deliver, ok, text = std::move(text)] { deliver(ok, text); });
}

void Reply::ok(const nlohmann::json& value) const { slot_->answer(true, value.dump()); }

void Reply::ok_text(std::string json_text) const { slot_->answer(true, std::move(json_text)); }

void Reply::error(std::string text) const { slot_->answer(false, std::move(text)); }

namespace {

// The payload is pasted in as a JavaScript expression, so it must be complete JSON: id 3, seq 0
// and {"a":1} end in channel(3,0,{"a":1},false). The && makes the script do nothing in a page
// without the bridge object.
std::string channel_script(std::uint64_t id, std::uint64_t seq, const std::string& payload, bool closing) {
  return "window.__PEMROW_IPC__&&window.__PEMROW_IPC__.channel(" + std::to_string(id) + "," + std::to_string(seq) +
         "," + payload + "," + (closing ? "true" : "false") + ")";
}

}  // namespace

void Channel::send(const nlohmann::json& payload) const {
  std::lock_guard guard(state_->lock);
  if (state_->closed) return;
  // Numbered and posted under one lock, so sequence order is posting order.
  post_script(state_->window, channel_script(state_->id, state_->next_seq++, payload.dump(), false));
}

void Channel::close() const {
  std::lock_guard guard(state_->lock);
  if (state_->closed) return;
  state_->closed = true;
  // The closing message takes the next free number: after messages 0 and 1 it carries 2, so the
  // page can tell whether any are still outstanding.
  post_script(state_->window, channel_script(state_->id, state_->next_seq, "null", true));
}

std::uint64_t Channel::id() const { return state_->id; }

Result<std::uint64_t> channel_id_argument(const CommandMessage& message, const std::string& key,
                                          const std::string& marker, const std::string& what) {
  if (message.raw) {
    return fail("invalid args `" + key + "` for command `" + message.name +
                "`: expected a value for key but the command used a bytes payload");
  }
  auto it = message.args.find(key);
  if (it == message.args.end()) return fail(missing_key_error(message.name, key));
  const nlohmann::json& value = *it;
  // The order matters: the marker may be looked up only in an object, and read only once it is
  // known to exist. Negative and fractional ids are refused.
  if (!value.is_object() || !value.contains(marker) || !value[marker].is_number_unsigned()) {
    return fail(invalid_args_error(message.name, key, "expected a " + what));
  }
  return value[marker].get<std::uint64_t>();
}

Result<Channel> channel_argument(const CommandMessage& message, const std::string& key) {
  auto id = channel_id_argument(message, key, "__channel__", "channel");
  if (!id) return fail(id.error());
  // Each call starts a new state at sequence 0, so senders on one channel must share copies of one
  // Channel. Dropping the last copy sends no closing message; close must be called.
  auto state = std::make_shared<Channel::State>();
  state->id = *id;
  state->window = message.window;
  return Channel(std::move(state));
}

std::string unknown_command_error(const std::string& command) { return "command " + command + " not found"; }

std::string missing_key_error(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

std::string invalid_args_error(const std::string& command, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

}  // namespace pemrow::shell
