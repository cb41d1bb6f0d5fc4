#pragma once
// One terminal session: a shell in one container, its size and stop signal, the two channels to
// its page (the shell's bytes and the status line), and the state behind its own lock. Shared by
// the map of sessions, its task, its size task and the commands.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app-windows/hub/wake.h"
#include "app-windows/terminal/records/terminal_replies.h"
#include "app-windows/terminal/terminal_end.h"

namespace pemrow::terminal {

struct Size {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
  bool operator==(const Size&) const = default;
};

// The keystrokes of one connection, in order; never full, so the command that queues never waits.
class InputQueue {
 public:
  explicit InputQueue(Executor executor) : wake_(std::move(executor)) {}
  void push(std::string bytes);
  std::optional<std::string> try_pop();
  // Completes when something may have been queued, or after a `wake`.
  Task<void> wait() { return wake_.wait(); }
  void wake() { wake_.notify(); }

 private:
  std::mutex lock_;
  std::deque<std::string> queue_;
  Notify wake_;
};

struct Live {
  bool connected = false;
};
struct Ended {
  TerminalEnd end;
};
using TerminalPhase = std::variant<Live, Ended>;

struct TerminalState {
  std::string pending;
  std::optional<std::string> shell;
  std::optional<TerminalStatusVM> last_status;
  TerminalPhase phase = Live{};
  std::shared_ptr<InputQueue> input;
  std::size_t shell_index = 0;
  bool typed_line = false;
  bool closed = false;
};

// Where a session's messages go: raw output bytes, and status lines as JSON text. `output_full`
// says whether the page has yet to take enough output before more is read from the shell; when it
// says so, it calls its argument once the page has (from any thread). Without it output never waits.
struct TerminalSinks {
  std::function<void(std::string_view bytes)> output;
  std::function<bool(std::function<void()> room)> output_full;
  std::function<void(const std::string& json)> status;
};

class Terminal {
 public:
  Terminal(std::string id, std::string pipe, Size size, TerminalSinks sinks)
      : id(std::move(id)), pipe(std::move(pipe)), size(size), sinks(std::move(sinks)) {}

  void begin_attempt();
  void set_connected(std::shared_ptr<InputQueue> input, const std::string& shell_path);
  void set_ended(TerminalEnd end);
  // Closes the session: Ctrl+C to a live shell, then the stop signal.
  void shutdown();
  bool is_live();
  // Sends the status line when it differs from the last one sent (lock held by the caller).
  void publish_status_locked();

  const std::string id;
  const std::string pipe;
  Watch<Size> size;
  Watch<bool> stop{false};
  const TerminalSinks sinks;
  std::mutex lock;
  TerminalState state;
};

// The label of a shell path: its last component, or the translated "Shell".
std::string shell_label(const std::optional<std::string>& path);
TerminalStatusVM terminal_tab_status(const TerminalPhase& phase, const std::optional<std::string>& shell_path);

}  // namespace pemrow::terminal
