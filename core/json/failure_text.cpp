/*
 * Builds the message texts of failed reads. The functions for single values describe what was
 * found, and their result is passed as `found` to invalid_type or invalid_value; the remaining
 * ones return a complete message.
 */
#include "core/json/failure_text.h"

#include <charconv>

namespace pemrow::json::failure {

std::string integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

// Fixed notation writes the shortest digits that read back as the same double, without an
// exponent. The longest such text is under 330 characters, so the buffer holds it.
std::string real(double value) {
  char buffer[400];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  // A whole number comes out without a point, so 2 becomes "2.0". The letters in the search catch
  // "inf" and "nan", which get no suffix.
  if (text.find_first_of(".an") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

// Only quotes and backslashes are escaped; other bytes, control characters included, go in
// unchanged.
std::string string(std::string_view text) {
  std::string out = "string \"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string duplicate(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }
std::string missing(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string too_short(std::size_t position, std::string_view record, std::size_t members) {
  return "invalid length " + std::to_string(position) + ", expected struct " + std::string(record) +
         " with " + std::to_string(members) + (members == 1 ? " element" : " elements");
}

std::string too_long(std::size_t length) {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

// One name stands alone, two are joined by "or", and longer lists follow "one of" with commas.
// `names` must hold at least `count` entries.
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  const auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (count == 1) return out + quoted(names[0]);
  if (count == 2) return out + quoted(names[0]) + " or " + quoted(names[1]);
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

}  // namespace pemrow::json::failure
