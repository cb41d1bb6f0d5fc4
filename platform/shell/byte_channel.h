#pragma once
// An ordered channel of raw byte messages from the native side to the page that made it (a
// terminal's output). The bytes are never encoded: the page pulls whatever is queued with a request
// of the asset scheme and gets the messages back to back, each behind its length. A sender that
// finds the queue full waits for the page to take some, so a page that reads slowly (or not at all)
// never makes the queue grow without bound; a page that has gone takes nothing and holds no one up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "platform/shell/bridge.h"

namespace pemrow::shell {

// Bytes queued for a page beyond which senders are told to wait.
inline constexpr std::size_t byte_channel_limit = 2 << 20;
// The most message bytes one pull answers with (a larger single message goes alone).
inline constexpr std::size_t byte_channel_batch = 1 << 20;

// Copies share the channel; the last copy gone closes it. Thread-safe.
class ByteChannel {
 public:
  struct State;  // what the copies share; its end closes the channel
  explicit ByteChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Queues a copy of one message; never waits. Dropped once closed or once the page has gone.
  void send(std::string_view bytes) const;
  // Whether senders should wait: then `wake` is called once, from any thread, when the page has
  // taken enough, has gone, or the channel closed. Otherwise false, and `wake` is dropped.
  bool full(std::function<void()> wake) const;
  // The page receives what is still queued, then the end.
  void close() const;

 private:
  std::shared_ptr<State> state_;
};

// The byte channel named by the argument `key` of a command (the page writes {"__bytes__": id}),
// registered for the page's pulls, or the invalid-arguments error.
Result<ByteChannel> byte_channel_argument(const CommandMessage& message, const std::string& key);

}  // namespace pemrow::shell
