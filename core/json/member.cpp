/*
 * Looks up members of a parsed JSON value by pointer, so a failed step becomes a null pointer that
 * the next look-up accepts.
 */
#include "core/json/member.h"

namespace pemrow::json {

const nlohmann::json* member(const nlohmann::json* value, std::string_view name) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(name);
  return it == value->end() ? nullptr : &*it;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view name) { return member(&value, name); }

const nlohmann::json* member(const nlohmann::json* value, std::initializer_list<std::string_view> path) {
  // An empty path returns `value` itself, whatever its kind.
  for (std::string_view name : path) value = member(value, name);
  return value;
}

}  // namespace pemrow::json
