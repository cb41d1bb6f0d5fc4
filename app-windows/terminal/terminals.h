#pragma once
// The terminal sessions of the main window, at most one a container, and their task: connection
// attempts with "/bin/bash" first and "/bin/sh" when bash cannot be run; a session whose container
// is gone or no longer selected is discarded when its shell ends.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/terminal/terminal.h"

namespace pemrow::terminal {

// At most this many other containers may have a live shell when one is opened.
inline constexpr std::size_t live_shell_limit = 8;

// What the sessions ask of the hub.
struct HubLinks {
  std::string pipe;
  // The display name of a container the hub knows.
  std::function<std::optional<std::string>(const std::string& id)> name;
  // Whether the hub knows the container and the inspector shows it.
  std::function<bool(const std::string& id)> known_and_selected;
};

class Terminals : public std::enable_shared_from_this<Terminals> {
 public:
  explicit Terminals(HubLinks hub) : hub_(std::move(hub)) {}

  TerminalOpenReply open(const std::string& id, std::uint16_t rows, std::uint16_t cols, TerminalSinks sinks);
  TerminalShowReply show(const std::string& id);
  void close(const std::string& id);
  // Keystrokes of the page; dropped unless the session is live.
  void input(const std::string& id, std::string bytes);
  void resize(const std::string& id, std::uint16_t rows, std::uint16_t cols);
  void reconnect(const std::string& id);
  void close_all();
  // Shuts the session down and forgets it (unless a newer session of its container took its place).
  void discard(const std::shared_ptr<Terminal>& terminal);

  std::shared_ptr<Terminal> find(const std::string& id);

 private:
  void start(const std::shared_ptr<Terminal>& terminal);
  Task<void> run_session(std::shared_ptr<Terminal> terminal);

  HubLinks hub_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Terminal>> sessions_;
};

// Display names for container ids: the hub's name, else the first 12 characters of the id.
std::vector<std::string> terminal_target_names(const HubLinks& hub, const std::vector<std::string>& ids);

}  // namespace pemrow::terminal
