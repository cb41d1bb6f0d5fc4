/*
 * Turns one line of client text into a watch request or a refusal, and writes the answer lines.
 * Checks go from JSON shape to version to command, and the first that fails picks the refusal's
 * code.
 */
#include "standin/control/control_protocol.h"

#include <fmt/format.h>

namespace pemrow::standin {

std::variant<WatchRequest, ControlRefusal> read_control_line(std::string_view line) {
  auto request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return ControlRefusal{nullptr, "bad_request", "a control request is one JSON object on one line"};
  }
  nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
  // Other kinds of id are dropped, not refused: {"x":1} or 1.5 is echoed as null.
  if (!id.is_null() && !id.is_number_integer() && !id.is_string()) id = nullptr;
  auto version = request.find("v");
  // The type is tested before the read, since get would throw on a "v" that is a string.
  if (version == request.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return ControlRefusal{id, "unsupported_version", "this supervisor speaks version 1 of the control protocol"};
  }
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return ControlRefusal{id, "bad_request", "the request names no `cmd`"};
  if (*cmd != "watch") {
    return ControlRefusal{id, "unknown_command", fmt::format("unknown command `{}`", cmd->get<std::string>())};
  }
  return WatchRequest{id};
}

std::string state_line(const nlohmann::json& id, const MachineState& state) {
  nlohmann::json line = {{"v", 1}, {"id", id}, {"ok", true}, {"state", to_json(state)}};
  // dump() escapes line feeds inside strings, so the one added here ends the line.
  return line.dump() + "\n";
}

std::string refusal_line(const ControlRefusal& refusal) {
  nlohmann::json line = {{"v", 1},
                         {"id", refusal.id},
                         {"ok", false},
                         {"error", {{"code", refusal.code}, {"message", refusal.message}}}};
  return line.dump() + "\n";
}

}  // namespace pemrow::standin
