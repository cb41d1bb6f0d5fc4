/*
 * Moves a session from connecting to connected to ended, and turns each phase into the status line
 * its page shows. Phase changes are made under `lock` and finish by publishing, so status lines
 * leave in the order of the changes. Bytes waiting in `pending` pass to the connection's queue in
 * `set_connected`, and `run_exec_connection` has a task that drains that queue into the shell.
 */
#include "app-windows/terminal/terminal.h"

#include "app-windows/i18n/catalogue.h"
#include "core/json/json.h"

namespace pemrow::terminal {

void InputQueue::push(std::string bytes) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(bytes));
  }
  // Notified after the lock is released, so a woken reader can go straight into `try_pop`.
  wake_.notify();
}

std::optional<std::string> InputQueue::try_pop() {
  std::lock_guard guard(lock_);
  if (queue_.empty()) return std::nullopt;
  std::string out = std::move(queue_.front());
  queue_.pop_front();
  return out;
}

namespace {

bool holds_line_end(std::string_view bytes) { return bytes.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

void Terminal::begin_attempt() {
  std::lock_guard guard(lock);
  state.phase = Live{false};
  // Pending bytes will go to this attempt's shell, so they count as typed: "ls\r" gives true, "ls"
  // false. `exec_state_from_inspect` uses the flag to read exit codes 126 and 127.
  state.typed_line = holds_line_end(state.pending);
  publish_status_locked();
}

void Terminal::set_connected(std::shared_ptr<InputQueue> input, const std::string& shell_path) {
  std::lock_guard guard(lock);
  // The exchange empties `pending`, so a later attempt does not send these bytes again, and
  // pushing before `state.input` is set keeps them ahead of newer input.
  if (!state.pending.empty()) input->push(std::exchange(state.pending, {}));
  state.input = std::move(input);
  state.shell = shell_path;
  state.phase = Live{true};
  publish_status_locked();
}

void Terminal::set_ended(TerminalEnd end) {
  std::lock_guard guard(lock);
  state.phase = Ended{std::move(end)};
  state.input.reset();
  publish_status_locked();
}

void Terminal::shutdown() {
  std::shared_ptr<InputQueue> input;
  {
    std::lock_guard guard(lock);
    state.closed = true;
    input = state.input;
    // Ctrl+C is queued before the stop is sent, so a writer that sees the stop still finds it
    // while draining.
    if (input) input->push(std::string(1, '\x03'));
  }
  stop.send(true);
  // The connection's writer waits on its queue alone: wake it again now that the stop is set.
  if (input) input->wake();
}

bool Terminal::is_live() {
  std::lock_guard guard(lock);
  return std::holds_alternative<Live>(state.phase);
}

void Terminal::publish_status_locked() {
  TerminalStatusVM vm = terminal_tab_status(state.phase, state.shell);
  if (state.last_status && *state.last_status == vm) return;
  if (sinks.status) sinks.status(json::write_compact(vm));
  state.last_status = std::move(vm);
}

std::string shell_label(const std::optional<std::string>& path) {
  if (path) {
    const std::size_t slash = path->rfind('/');
    // "/bin/bash" gives "bash"; "/bin/" leaves nothing and falls through to the translated label.
    std::string last = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (!last.empty()) return last;
  }
  return i18n::translate("terminal.terminalTab.shell");
}

TerminalStatusVM terminal_tab_status(const TerminalPhase& phase, const std::optional<std::string>& shell_path) {
  using i18n::translate;
  TerminalStatusVM vm;
  vm.shell = shell_label(shell_path);
  if (const Live* live = std::get_if<Live>(&phase)) {
    vm.active = true;
    vm.connected = live->connected;
    vm.status = translate(live->connected ? "terminal.terminalTab.connected" : "common.connecting");
    vm.role = live->connected ? StateRole::running : StateRole::partial;
    return vm;
  }
  const TerminalEnd& end = std::get<Ended>(phase).end;
  // Defaults for a failed end, which an exit or a close overrides below. Exit code 1 keeps the
  // unhealthy role but clears the error flag.
  vm.role = StateRole::unhealthy;
  vm.error = true;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Exited>) {
          vm.status = i18n::translate_with_args("terminal.exited", {std::to_string(e.code)});
          vm.role = e.code == 0 ? StateRole::stopped : StateRole::unhealthy;
          vm.error = false;
        } else if constexpr (std::is_same_v<E, Closed>) {
          vm.status = translate("terminal.closed");
          vm.role = StateRole::stopped;
          vm.error = false;
        } else if constexpr (std::is_same_v<E, CouldNotStart>) {
          vm.status = i18n::translate_with_args("terminal.couldNotStart", {e.entrypoint, std::to_string(e.code)});
        } else if constexpr (std::is_same_v<E, EngineRestarted>) {
          vm.status = translate("terminal.engineRestarted");
        } else if constexpr (std::is_same_v<E, Lost>) {
          vm.status = translate("terminal.lost");
        } else if constexpr (std::is_same_v<E, Disconnected>) {
          vm.status = translate(e.engine_stopped ? "terminal.engineStopped" : "terminal.disconnected");
        } else if constexpr (std::is_same_v<E, Failed>) {
          vm.status = e.text;
        } else {
          // `NoShellToRun` is the one alternative left; a type added to `TerminalEnd` without its
          // own branch would land here too.
          vm.status = translate("terminal.noShellToRun");
        }
      },
      end);
  return vm;
}

}  // namespace pemrow::terminal
