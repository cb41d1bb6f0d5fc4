#pragma once
// The control pipe's line protocol. A client writes one JSON line, {"v":1,"id":N,"cmd":"watch"};
// the supervisor answers a watch with one line per machine report, each carrying the report in
// its `state` member, and anything else with one line whose `ok` is false.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "standin/machine/machine_state.h"

namespace pemrow::standin {

struct WatchRequest {
  nlohmann::json id;  // echoed on every line; null when the request had none
};

struct ControlRefusal {
  nlohmann::json id;
  std::string code;
  std::string message;
};

std::variant<WatchRequest, ControlRefusal> read_control_line(std::string_view line);

// Lines as written, each ending with a line feed.
std::string state_line(const nlohmann::json& id, const MachineState& state);
std::string refusal_line(const ControlRefusal& refusal);

}  // namespace pemrow::standin
