/*
 * Answers the request line of a connection on either line pipe: a watch that streams the machine's
 * reports until the client leaves, or a single reply to status, start or stop. Both rest on the
 * sequence number of the machine's state: a session notes the number it has seen, sleeps until
 * there is a newer one and looks again. A watch then sends the reports after that number, while a
 * waiting start or stop tests only the current state.
 */
#include "standin/supervisor/sessions.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "standin/config/host_limits.h"
#include "standin/control/control_protocol.h"
#include "standin/faults/fault_rules.h"
#include "standin/supervisor/line_server.h"

namespace pemrow::standin {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> send_states(Stream& stream, const nlohmann::json& id, Machine& machine,
                                  std::optional<std::uint64_t> line_budget) {
  std::uint64_t lines = 0;
  auto send = [&](const MachineState& state) -> asio::awaitable<bool> {
    // Checked before the line is counted: a budget of 2 lets two lines through and ends the watch
    // at the third, and a budget of 0 sends nothing.
    if (line_budget && lines >= *line_budget) co_return false;
    ++lines;
    co_return co_await write_all(stream, state_line(id, state));
  };
  // Read before the first write, which may suspend. A report made during that write has a higher
  // number and is picked up by the loop; a number read afterwards would skip it.
  std::uint64_t seen = machine.state().seq;
  if (!co_await send(machine.state())) co_return;
  while (true) {
    co_await machine.wait_newer_than(seen);
    for (const auto& report : machine.reports_after(seen)) {
      if (!co_await send(report)) co_return;
      seen = report.seq;
    }
  }
}

nlohmann::json reply(const Machine& machine) {
  const auto& applied = machine.applied_config();
  return {{"ok", true},
          {"state", to_json(machine.state())},
          {"applied_config", applied ? to_json(*applied) : nlohmann::json(nullptr)}};
}

// A ready machine settles a start at once, since starting it again need not bring a new report. A
// failure or stop counts only when newer than the request: asked at 3, a failure numbered 3 is the
// old one and the wait goes on, while one numbered 5 ends it.
bool start_settled(const MachineState& state, std::uint64_t asked_at) {
  if (state.phase == Phase::running && state.api_ready) return true;
  return state.seq > asked_at && (state.phase == Phase::failed || state.phase == Phase::stopped);
}

// Here an old stop does count, because a machine already stopped is what was asked for; a failure
// must again be newer than the request.
bool stop_settled(const MachineState& state, std::uint64_t asked_at) {
  return state.phase == Phase::stopped || (state.seq > asked_at && state.phase == Phase::failed);
}

}  // namespace

asio::awaitable<void> control_session(Stream& stream, std::string line, SupervisorContext& context) {
  auto request = read_control_line(line);
  if (auto* refusal = std::get_if<ControlRefusal>(&request)) {
    std::string refused = refusal_line(*refusal);
    co_await write_all(stream, std::move(refused));
    co_return;
  }
  // A reference into `request`, which stays in the coroutine's frame for as long as the watch
  // runs.
  const nlohmann::json& id = std::get<WatchRequest>(request).id;
  auto fault = find_fault(context.faults, "control", "watch", "");
  if (fault && fault->status) {
    ControlRefusal refusal{id, "injected", fault->message};
    std::string refused = refusal_line(refusal);
    co_await write_all(stream, std::move(refused));
    co_return;
  }
  // Whichever side ends first cancels the other, so a client that leaves ends the watch even while
  // no report is due.
  co_await (send_states(stream, id, context.machine, fault ? fault->cut_after_lines : std::nullopt) ||
            wait_until_peer_closes(stream));
}

asio::awaitable<void> supervisor_session(Stream& stream, std::string line, SupervisorContext& context) {
  Machine& machine = context.machine;
  // A line that is not JSON gives a discarded value instead of an exception; it is no object, so
  // the command stays empty and is answered as unknown.
  auto request = nlohmann::json::parse(line, nullptr, false);
  std::string cmd = request.is_object() ? request.value("cmd", "") : "";
  bool wait = request.is_object() && request.value("wait", false);
  auto refuse = [&](const char* code, std::string message) {
    return nlohmann::json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}, {"state", to_json(machine.state())}};
  };
  nlohmann::json answer;
  if (cmd == "status") {
    answer = reply(machine);
  } else if (cmd == "start") {
    // Taken before the request, because the request itself may already move the state on to a new
    // number.
    std::uint64_t asked_at = machine.state().seq;
    if (machine.start() == RequestOutcome::busy) {
      answer = refuse("busy", "the machine is stopping; start it again once it has stopped");
    } else {
      while (wait && !start_settled(machine.state(), asked_at)) co_await machine.wait_newer_than(machine.state().seq);
      answer = reply(machine);
    }
  } else if (cmd == "stop") {
    std::uint64_t asked_at = machine.state().seq;
    if (machine.stop() == RequestOutcome::busy) {
      answer = refuse("busy", "the machine is busy; try again");
    } else {
      while (wait && !stop_settled(machine.state(), asked_at)) co_await machine.wait_newer_than(machine.state().seq);
      answer = reply(machine);
    }
  } else {
    answer = refuse("unknown_command", "unknown command");
  }
  co_await write_all(stream, answer.dump() + "\n");
}

}  // namespace pemrow::standin
