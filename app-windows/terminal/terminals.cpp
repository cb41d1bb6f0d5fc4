/*
 * Keeps one session for each container id and runs its shell. open puts a session in the map and
 * start spawns run_session, which tries the shells in order, records the end and then either
 * leaves the ended session for a reconnect or discards it. The map is guarded by lock_, while
 * phase, pending input and shell index are guarded by each terminal's own lock. Sessions are
 * shared pointers, so a running task keeps its terminal valid after the map has let go of it.
 */
#include "app-windows/terminal/terminals.h"

#include <algorithm>

#include "app-windows/terminal/exec_connection.h"
#include "core/json/json.h"
#include "core/runtime/runtime.h"

namespace pemrow::terminal {

namespace {

// The order matters: run_session treats index 0 as the first shell, the one whose "not found" may
// lead to the next, and shell_index in the terminal's state refers to these positions.
constexpr const char* shells[] = {"/bin/bash", "/bin/sh"};

std::uint16_t at_least_two(std::uint16_t n) { return std::max<std::uint16_t>(n, 2); }

}  // namespace

std::vector<std::string> terminal_target_names(const HubLinks& hub, const std::vector<std::string>& ids) {
  std::vector<std::string> names;
  for (const auto& id : ids) {
    auto name = hub.name ? hub.name(id) : std::nullopt;
    names.push_back(name ? *name : id.substr(0, 12));
  }
  return names;
}

std::shared_ptr<Terminal> Terminals::find(const std::string& id) {
  std::lock_guard guard(lock_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// The limit counts live sessions of other containers. With eight live ones, this id among them,
// seven others remain and the open goes through; with eight others it is refused and the reply
// names the live ones.
TerminalOpenReply Terminals::open(const std::string& id, std::uint16_t rows, std::uint16_t cols, TerminalSinks sinks) {
  std::shared_ptr<Terminal> terminal, replaced;
  {
    std::lock_guard guard(lock_);
    std::vector<std::string> live;
    for (const auto& [other, session] : sessions_)
      if (session->is_live()) live.push_back(other);
    const auto others = std::count_if(live.begin(), live.end(), [&](const std::string& other) { return other != id; });
    if (static_cast<std::size_t>(others) >= live_shell_limit) {
      auto names = terminal_target_names(hub_, live);
      // The ids come in map order, which says nothing about the names, so the names are sorted for
      // the reply.
      std::sort(names.begin(), names.end());
      return TerminalOpenReply{false, std::move(names)};
    }
    terminal = std::make_shared<Terminal>(id, hub_.pipe, Size{at_least_two(rows), at_least_two(cols)}, std::move(sinks));
    auto& slot = sessions_[id];
    // The new session takes the slot under the lock, and the old one is shut down only after the
    // lock is released. When the old run then reaches discard, it finds the newer session and
    // leaves it there.
    replaced = std::exchange(slot, terminal);
  }
  if (replaced) replaced->shutdown();
  start(terminal);
  return TerminalOpenReply{true, {}};
}

// Serves both a new session and a reconnect, so it first clears what an earlier run left: the
// phase, the closed flag and the stop signal. This must come before the spawn, or the new run
// could take an old close for its own. From here the session counts as live, and input is kept as
// pending until the shell is connected.
void Terminals::start(const std::shared_ptr<Terminal>& terminal) {
  {
    std::lock_guard guard(terminal->lock);
    terminal->state.phase = Live{false};
    terminal->state.closed = false;
    terminal->publish_status_locked();
  }
  terminal->stop.send(false);
  runtime::spawn(run_session(terminal));
}

Task<void> Terminals::run_session(std::shared_ptr<Terminal> terminal) {
  // Keeps the hub alive across the waits below, since the task uses hub_ and sessions_ after them.
  auto self = shared_from_this();
  std::size_t index = 0;
  {
    std::lock_guard guard(terminal->lock);
    // A reconnect begins with the shell that ran before. Where bash was missing and sh ran, the
    // index is 1 and bash is not tried again.
    index = terminal->state.shell_index;
  }
  TerminalEnd outcome = NoShellToRun{};
  for (std::size_t i = index; i < std::size(shells); ++i) {
    TerminalEnd attempt = co_await run_exec_connection(terminal, shells[i]);
    bool closed = false;
    {
      std::lock_guard guard(terminal->lock);
      closed = terminal->state.closed;
      // Failed and CouldNotStart do not show that this shell can run, so they leave the remembered
      // index as it was.
      if (!std::holds_alternative<Failed>(attempt) && !std::holds_alternative<CouldNotStart>(attempt))
        terminal->state.shell_index = i;
    }
    auto end = session_end_after(std::move(attempt), i == 0, closed);
    if (!end) {
      // A full reset clears what the failed shell left on the screen before the next one starts.
      if (terminal->sinks.output) terminal->sinks.output("\x1b" "c");
      continue;
    }
    outcome = std::move(*end);
    break;
  }
  terminal->set_ended(outcome);
  // An ended session of a selected container stays in the map, where reconnect can still find it.
  if (hub_.known_and_selected && hub_.known_and_selected(terminal->id)) co_return;
  discard(terminal);
  TerminalStatusVM gone = terminal_tab_status(Live{false}, std::nullopt);
  gone.gone = true;
  if (terminal->sinks.status) terminal->sinks.status(json::write_compact(gone));
}

void Terminals::discard(const std::shared_ptr<Terminal>& terminal) {
  terminal->shutdown();
  std::lock_guard guard(lock_);
  auto it = sessions_.find(terminal->id);
  // Compares the session and not just the id, because open may have put a newer one under the same
  // id.
  if (it != sessions_.end() && it->second == terminal) sessions_.erase(it);
}

TerminalShowReply Terminals::show(const std::string& id) {
  TerminalShowReply reply;
  std::vector<std::shared_ptr<Terminal>> ended;
  {
    std::lock_guard guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // Sweeps out ended sessions except that of the container being shown; live shells of other
      // containers go on running.
      if (it->first != id && !it->second->is_live()) {
        reply.discarded.push_back(it->first);
        ended.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
    reply.exists = sessions_.contains(id);
    for (const auto& t : ended) t->shutdown();
  }
  return reply;
}

// The session stays in the map after the shutdown; its own task records the end.
void Terminals::close(const std::string& id) {
  if (auto terminal = find(id)) terminal->shutdown();
}

void Terminals::input(const std::string& id, std::string bytes) {
  auto terminal = find(id);
  if (!terminal) return;
  std::lock_guard guard(terminal->lock);
  const Live* live = std::get_if<Live>(&terminal->state.phase);
  if (!live) return;
  // Looked up before the bytes are moved away below. A typed line changes how a later exit code of
  // 126 or 127 is read.
  const bool line_end = bytes.find_first_of("\r\n") != std::string::npos;
  if (terminal->state.input && live->connected) {
    terminal->state.input->push(std::move(bytes));
  } else {
    terminal->state.pending += bytes;
  }
  if (line_end) terminal->state.typed_line = true;
}

void Terminals::resize(const std::string& id, std::uint16_t rows, std::uint16_t cols) {
  auto terminal = find(id);
  // Unlike open, which raises a small side to 2, this ignores the whole request, so the last size
  // stands.
  if (!terminal || rows < 2 || cols < 2) return;
  terminal->size.send_if_changed(Size{rows, cols});
}

void Terminals::reconnect(const std::string& id) {
  auto terminal = find(id);
  // A live session is left alone, since a second run would share its state and sinks with the
  // first.
  if (!terminal || terminal->is_live()) return;
  if (terminal->sinks.output) terminal->sinks.output("\r\n");
  start(terminal);
}

void Terminals::close_all() {
  std::map<std::string, std::shared_ptr<Terminal>> all;
  {
    std::lock_guard guard(lock_);
    // The map is emptied under the lock and the sessions are shut down outside it; from then on
    // find no longer returns them.
    all.swap(sessions_);
  }
  for (const auto& [id, terminal] : all) terminal->shutdown();
}

}  // namespace pemrow::terminal
