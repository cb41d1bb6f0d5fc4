#pragma once
// The two readers the record codecs walk: one over JSON text (document order, positions, repeated
// members refused), one over an already parsed value (byte order of names). Both offer the same
// operations; each returns false once the read has failed, and error() then holds the text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::json {

enum class Kind : std::uint8_t { null, boolean, integer, real, string, array, object };

// What a member wanted, named in "invalid type" failures: "a string", "u16", "struct " + name.
struct Expected {
  std::string_view text;
  std::string_view name = {};
  std::string str() const { return std::string(text) + std::string(name); }
};

// The longest nesting of arrays and objects any read accepts.
inline constexpr int max_depth = 128;

class TextReader {
 public:
  explicit TextReader(std::string_view text);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool start();   // the document opens
  bool finish();  // nothing but white space follows the value
  Error error() const;

  bool peek(Kind& kind);
  bool take_null(bool& was_null);  // consumes a null, if that is what stands here
  bool get_string(std::string& out, Expected expected);
  bool get_bool(bool& out, Expected expected);
  bool get_signed(std::int64_t& out, std::int64_t min, std::int64_t max, Expected expected);
  bool get_unsigned(std::uint64_t& out, std::uint64_t max, Expected expected);
  bool get_real(double& out, Expected expected);
  bool get_variant(std::string_view& name);  // a string, or an object of one member whose value is null
  bool get_untyped(nlohmann::json& out);
  bool begin_object(Expected expected);
  bool next_key(std::string_view& key, bool& done);
  bool begin_array(Expected expected);
  std::size_t size_hint() const;  // the elements of the array just begun
  bool next_element(bool& done);
  bool skip();

  bool fail(std::string text);
  bool fail_type(Expected expected);
  bool fail_duplicate(std::string_view name);
  bool fail_missing(std::string_view name);
  bool fail_array_too_long();
  bool fail_array_too_short(std::size_t position, std::string_view record, std::size_t members);
  bool fail_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class ValueReader {
 public:
  explicit ValueReader(const nlohmann::json& value);
  ~ValueReader();
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  Error error() const;

  bool peek(Kind& kind);
  bool take_null(bool& was_null);
  bool get_string(std::string& out, Expected expected);
  bool get_bool(bool& out, Expected expected);
  bool get_signed(std::int64_t& out, std::int64_t min, std::int64_t max, Expected expected);
  bool get_unsigned(std::uint64_t& out, std::uint64_t max, Expected expected);
  bool get_real(double& out, Expected expected);
  bool get_variant(std::string_view& name);
  bool get_untyped(nlohmann::json& out);
  bool begin_object(Expected expected);
  bool next_key(std::string_view& key, bool& done);
  bool begin_array(Expected expected);
  std::size_t size_hint() const;
  bool next_element(bool& done);
  bool skip();

  bool fail(std::string text);
  bool fail_type(Expected expected);
  bool fail_duplicate(std::string_view name);
  bool fail_missing(std::string_view name);
  bool fail_array_too_long();
  bool fail_array_too_short(std::size_t position, std::string_view record, std::size_t members);
  bool fail_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pemrow::json
