/*
 * Builds a nlohmann::json tree from a stream of write calls. Each value lands in slot(), which
 * picks the root, a new array element or the member last named by key(); an opened container stays
 * on open_ until its end call, so begin and end calls must pair.
 */
#include "core/json/value.h"

#include <cmath>

namespace pemrow::json {

nlohmann::json& ValueWriter::slot() {
  if (open_.empty()) return root_;
  nlohmann::json& parent = *open_.back();
  if (parent.is_array()) return parent.emplace_back();
  return parent[key_];
}

void ValueWriter::begin_object() {
  nlohmann::json& s = slot();
  s = nlohmann::json::object();
  // The pointer stays valid while the container is open, because its parent takes no new element
  // until the matching end call pops it.
  open_.push_back(&s);
}
void ValueWriter::key(std::string_view name) { key_.assign(name); }
void ValueWriter::end_object() { open_.pop_back(); }
void ValueWriter::begin_array() {
  nlohmann::json& s = slot();
  s = nlohmann::json::array();
  open_.push_back(&s);
}
void ValueWriter::end_array() { open_.pop_back(); }
void ValueWriter::string(std::string_view text) { slot() = std::string(text); }
void ValueWriter::boolean(bool value) { slot() = value; }
void ValueWriter::signed_integer(std::int64_t value) { slot() = value; }
void ValueWriter::unsigned_integer(std::uint64_t value) { slot() = value; }
void ValueWriter::real(double value) {
  if (std::isfinite(value)) slot() = value;
  else slot() = nullptr;
}
void ValueWriter::null() { slot() = nullptr; }
void ValueWriter::untyped(const nlohmann::json& value) { slot() = value; }

void ValueWriter::written(std::string_view compact) { slot() = nlohmann::json::parse(compact); }

Result<nlohmann::json> parse(std::string_view text) { return read_text<nlohmann::json>(text); }

}  // namespace pemrow::json
