#pragma once
// Records as parsed JSON values (nlohmann::json, whose objects keep their members in ascending
// byte order of the names): building one from a record, parsing text into one, and untyped
// members of records.
//
//   nlohmann::json part = pemrow::json::to_value(view);        // members in byte order
//   std::string text = pemrow::json::write_compact(part);      // the same order on the wire

#include <nlohmann/json.hpp>

#include "core/json/json.h"

namespace pemrow::json {

class ValueWriter {
 public:
  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();
  void string(std::string_view text);
  void boolean(bool value);
  void signed_integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void real(double value);  // not finite: null
  void null();
  void untyped(const nlohmann::json& value);
  void written(std::string_view compact);

  nlohmann::json take() { return std::move(root_); }

 private:
  nlohmann::json& slot();

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;
  std::string key_;
};

template <>
struct Codec<nlohmann::json> {
  template <class R>
  static bool read(R& r, nlohmann::json& out) { return r.get_untyped(out); }
  template <class W>
  static void write(W& w, const nlohmann::json& v) { w.untyped(v); }
};

// Builds the parsed value of a record (or of any member kind).
template <class T>
nlohmann::json to_value(const T& value) {
  ValueWriter w;
  Codec<T>::write(w, value);
  return w.take();
}

// Parses JSON text into a value: nesting at most 128 levels, a repeated name keeps its last value,
// failures carry " at line L column C".
Result<nlohmann::json> parse(std::string_view text);

}  // namespace pemrow::json
