#pragma once
// The two writers the record codecs drive: JSON text (compact, or pretty with two spaces a level)
// and a parsed value (core/json/value.h), whose objects hold their members in byte order.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace pemrow::json {

class TextWriter {
 public:
  TextWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();
  void string(std::string_view text);
  void boolean(bool value);
  void signed_integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void real(double value);  // shortest round trip; not finite: null
  void null();
  void untyped(const nlohmann::json& value);
  // A value this layer already wrote as compact text, copied as it stands; a pretty writer lays
  // out its value tree instead (members in byte order).
  void written(std::string_view compact);

 private:
  void before_value();
  void newline();

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
};

// Appends the JSON string literal of `text`: the quotation mark, the backslash and control
// characters escaped, nothing else; bytes that are not UTF-8 become U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// The shortest text that reads back as `value`, whole values with ".0" ("1.0", "1e20", "0.1");
// "null" when it is not finite.
void append_real(std::string& out, double value);

}  // namespace pemrow::json
