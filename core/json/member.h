#pragma once
// Reading a member out of a parsed document whose shape nobody promises (an engine's inspect, a
// stream event, a supervisor's status): every step may be missing or of another kind.

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pemrow::json {

// The member `name` of an object; none when `value` is none, is not an object, or has no such
// member. Taking none, a look-up several members deep reads member(member(&doc, "A"), "B").
const nlohmann::json* member(const nlohmann::json* value, std::string_view name);
const nlohmann::json* member(const nlohmann::json& value, std::string_view name);

// The member at the end of `path`, one name a step; none where any step is.
const nlohmann::json* member(const nlohmann::json* value, std::initializer_list<std::string_view> path);

}  // namespace pemrow::json
