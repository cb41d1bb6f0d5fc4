#pragma once
// The JSON record layer: a record is a plain struct with a member table declared once beside it;
// reading (from text or from a parsed value) and writing (compact, pretty, or a parsed value)
// follow from that table.
//
//   struct Port {
//     std::optional<std::string> ip;
//     std::uint16_t private_port = 0;   // a defaulted member keeps the struct's own initial value
//     std::string type;
//   };
//   constexpr auto describe(pemrow::json::Tag<Port>) {
//     using namespace pemrow::json;
//     return record<Port>("Port",                          // the name failures use: "struct Port"
//                         defaulted("IP", &Port::ip),
//                         required("PrivatePort", &Port::private_port),
//                         defaulted("Type", &Port::type));
//   }
//
//   enum class PortsFilter { all, exposed };              // variants in declaration order
//   constexpr auto describe(pemrow::json::Tag<PortsFilter>) {
//     return pemrow::json::enumeration<PortsFilter>("all", "exposed");
//   }
//
//   pemrow::Result<std::vector<Port>> ports = pemrow::json::read_text<std::vector<Port>>(body);
//   pemrow::Result<Port> port = pemrow::json::read_value<Port>(parsed);   // a nlohmann::json
//   std::string text = pemrow::json::write_compact(port.value());        // declaration order
//   nlohmann::json view = pemrow::json::to_value(port.value());          // core/json/value.h
//
// Member kinds: std::string, bool, the fixed-width integers, double, std::optional<X>,
// std::vector<X>, std::map / std::unordered_map from std::string to X, records, enumerations,
// DateTime (RFC 3339 text, core/json/date_time.h) and nlohmann::json (an untyped document, kept as
// parsed; include core/json/value.h for it). A type that needs a form of its own specialises
// Codec<T> with read (over either reader) and write (over either writer), as the codecs below do.
//
// Reading from text goes in document order, refuses a repeated member and appends
// " at line L column C"; reading from a parsed value goes in byte order of the names. Both refuse
// nesting deeper than 128 levels. Failures leave nothing behind.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error/error.h"
#include "core/json/date_time.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace pemrow::json {

// ---- Declaring records and enumerations -------------------------------------------------------

template <class T>
struct Tag {};

enum class Class : std::uint8_t { required, optional, defaulted };

template <class R, class M>
struct Member {
  std::string_view name;
  M R::*ptr;
  Class cls;
  using Record = R;
  using Type = M;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Missing from the object form: the read fails ("missing field `name`").
template <class R, class M>
constexpr Member<R, M> required(std::string_view name, M R::*ptr) {
  static_assert(!is_optional<M>, "a required member cannot be of an optional kind");
  return {name, ptr, Class::required};
}
// Missing or null: absent. Missing at the end of the array form: the read fails.
template <class R, class M>
constexpr Member<R, M> optional(std::string_view name, M R::*ptr) {
  static_assert(is_optional<M>, "an optional member holds a std::optional");
  return {name, ptr, Class::optional};
}
// Missing (object or array form): the member keeps the value the struct initialises it with.
template <class R, class M>
constexpr Member<R, M> defaulted(std::string_view name, M R::*ptr) {
  return {name, ptr, Class::defaulted};
}

template <class R, class... Ms>
struct RecordTable {
  std::string_view name;
  std::tuple<Ms...> members;
  static constexpr std::size_t size = sizeof...(Ms);
};

template <class R, class... Ms>
constexpr RecordTable<R, Ms...> record(std::string_view name, Ms... members) {
  static_assert(sizeof...(Ms) <= 64, "a record has at most 64 members");
  return {name, {members...}};
}

template <class E, std::size_t N>
struct EnumTable {
  std::array<std::string_view, N> names;  // by the variant's value: 0, 1, 2...
  bool lenient = false;                   // names no variant: read as `fallback`, never a failure
  E fallback{};
};

template <class E, class... S>
constexpr EnumTable<E, sizeof...(S)> enumeration(S... names) {
  return {{std::string_view(names)...}};
}
// An enumeration that reads any text naming no other variant as `fallback`.
template <class E, class... S>
constexpr EnumTable<E, sizeof...(S)> lenient_enumeration(E fallback, S... names) {
  return {{std::string_view(names)...}, true, fallback};
}

template <class T>
concept Described = requires { describe(Tag<T>{}); };

template <class T>
struct IsRecordTable : std::false_type {};
template <class R, class... Ms>
struct IsRecordTable<RecordTable<R, Ms...>> : std::true_type {};

template <class T>
concept Record = Described<T> && IsRecordTable<decltype(describe(Tag<T>{}))>::value;
template <class T>
concept Enumeration = Described<T> && std::is_enum_v<T> && !Record<T>;

// The variant name of an enumeration value, as every writer writes it.
template <Enumeration E>
constexpr std::string_view variant_name(E value) {
  constexpr auto table = describe(Tag<E>{});
  return table.names[static_cast<std::size_t>(value)];
}

// ---- Codecs: how each member kind is read and written -----------------------------------------

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  template <class R>
  static bool read(R& r, std::string& out) { return r.get_string(out, {"a string"}); }
  template <class W>
  static void write(W& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  template <class R>
  static bool read(R& r, bool& out) { return r.get_bool(out, {"a boolean"}); }
  template <class W>
  static void write(W& w, bool v) { w.boolean(v); }
};

// A value this layer already wrote as compact text, kept to be written again without its record
// (rows kept between publications). Written only.
struct Written {
  std::string text;
};

template <>
struct Codec<Written> {
  template <class W>
  static void write(W& w, const Written& v) { w.written(v.text); }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else return "u64";
}

template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
struct Codec<T> {
  template <class R>
  static bool read(R& r, T& out) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = 0;
      if (!r.get_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                        {integer_name<T>()}))
        return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = 0;
      if (!r.get_unsigned(v, std::numeric_limits<T>::max(), {integer_name<T>()})) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  template <class W>
  static void write(W& w, T v) {
    if constexpr (std::is_signed_v<T>) w.signed_integer(v);
    else w.unsigned_integer(v);
  }
};

template <>
struct Codec<double> {
  template <class R>
  static bool read(R& r, double& out) { return r.get_real(out, {"f64"}); }
  template <class W>
  static void write(W& w, double v) { w.real(v); }
};

template <>
struct Codec<DateTime> {
  template <class R>
  static bool read(R& r, DateTime& out) {
    std::string text;
    if (!r.get_string(text, {"an RFC 3339 formatted date and time string"})) return false;
    auto parsed = parse_rfc3339(text);
    if (!parsed) return r.fail(parsed.error().text);
    out = *parsed;
    return true;
  }
  template <class W>
  static void write(W& w, DateTime v) { w.string(format_rfc3339(v)); }
};

template <class T>
struct Codec<std::optional<T>> {
  template <class R>
  static bool read(R& r, std::optional<T>& out) {
    bool null = false;
    if (!r.take_null(null)) return false;
    if (null) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(r, value)) return false;
    out = std::move(value);
    return true;
  }
  template <class W>
  static void write(W& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class R>
  static bool read(R& r, std::vector<T>& out) {
    if (!r.begin_array({"a sequence"})) return false;
    out.clear();
    // Reserved from the count, but never more than a bounded amount: a hostile array of small
    // elements must not make the reader ask for element-sized memory per byte of text.
    out.reserve(std::min<std::size_t>(r.size_hint(), 65536));
    for (;;) {
      bool done = false;
      if (!r.next_element(done)) return false;
      if (done) return true;
      T& item = out.emplace_back();
      if (!Codec<T>::read(r, item)) return false;
    }
  }
  template <class W>
  static void write(W& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
};

// Maps from text: a repeated key keeps its last value, in both ways of reading.
template <class Map>
struct MapCodec {
  using T = typename Map::mapped_type;
  template <class R>
  static bool read(R& r, Map& out) {
    if (!r.begin_object({"a map"})) return false;
    out.clear();
    for (;;) {
      bool done = false;
      std::string_view key;
      if (!r.next_key(key, done)) return false;
      if (done) return true;
      T value{};
      if (!Codec<T>::read(r, value)) return false;
      if constexpr (std::is_same_v<Map, std::map<std::string, T>>) {
        // Engines write their maps sorted, so the end is nearly always the place.
        out.insert_or_assign(out.end(), std::string(key), std::move(value));
      } else {
        out.insert_or_assign(std::string(key), std::move(value));
      }
    }
  }
  template <class W>
  static void write(W& w, const Map& v) {
    w.begin_object();
    if constexpr (std::is_same_v<Map, std::map<std::string, T>>) {
      for (const auto& [key, value] : v) {
        w.key(key);
        Codec<T>::write(w, value);
      }
    } else {  // a hash map is written in byte order of its keys, so the text is stable
      std::vector<const typename Map::value_type*> entries;
      entries.reserve(v.size());
      for (const auto& entry : v) entries.push_back(&entry);
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (const auto* entry : entries) {
        w.key(entry->first);
        Codec<T>::write(w, entry->second);
      }
    }
    w.end_object();
  }
};
template <class T>
struct Codec<std::map<std::string, T>> : MapCodec<std::map<std::string, T>> {};
template <class T, class Hash, class Equal, class Alloc>
struct Codec<std::unordered_map<std::string, T, Hash, Equal, Alloc>>
    : MapCodec<std::unordered_map<std::string, T, Hash, Equal, Alloc>> {};

template <Enumeration E>
struct Codec<E> {
  template <class R>
  static bool read(R& r, E& out) {
    static constexpr auto table = describe(Tag<E>{});
    std::string_view name;
    if (!r.get_variant(name)) return false;
    for (std::size_t i = 0; i < table.names.size(); ++i) {
      if (table.names[i] == name) {
        out = static_cast<E>(i);
        return true;
      }
    }
    if (table.lenient) {
      out = table.fallback;
      return true;
    }
    return r.fail_unknown_variant(name, table.names.data(), table.names.size());
  }
  template <class W>
  static void write(W& w, E v) { w.string(variant_name(v)); }
};

template <Record T>
struct Codec<T> {
  static constexpr auto table = describe(Tag<T>{});
  static constexpr std::size_t size = decltype(table)::size;

  template <class R>
  static bool read(R& r, T& out) {
    Kind kind;
    if (!r.peek(kind)) return false;
    if (kind == Kind::object) return read_object(r, out);
    if (kind == Kind::array) return read_array(r, out);
    return r.fail_type({"struct ", table.name});
  }

  template <class W>
  static void write(W& w, const T& v) {
    w.begin_object();
    std::apply(
        [&](const auto&... m) {
          ((w.key(m.name), Codec<typename std::decay_t<decltype(m)>::Type>::write(w, v.*m.ptr)), ...);
        },
        table.members);
    w.end_object();
  }

 private:
  template <class R, std::size_t... I>
  static bool read_member_at(R& r, T& out, std::size_t index, std::index_sequence<I...>) {
    bool ok = false;
    ((index == I ? (ok = read_member(r, out, std::get<I>(table.members)), true) : false) || ...);
    return ok;
  }
  template <class R, class M>
  static bool read_member(R& r, T& out, const M& m) {
    return Codec<typename M::Type>::read(r, out.*m.ptr);
  }
  static std::size_t find(std::string_view key) {
    std::size_t index = size;
    std::size_t i = 0;
    std::apply([&](const auto&... m) { ((m.name == key ? (index = i, true) : (++i, false)) || ...); },
               table.members);
    return index;
  }
  template <std::size_t... I>
  static Class class_at(std::size_t index, std::index_sequence<I...>) {
    Class c = Class::defaulted;
    ((index == I ? (c = std::get<I>(table.members).cls, true) : false) || ...);
    return c;
  }
  template <std::size_t... I>
  static std::string_view name_at(std::size_t index, std::index_sequence<I...>) {
    std::string_view n;
    ((index == I ? (n = std::get<I>(table.members).name, true) : false) || ...);
    return n;
  }
  template <std::size_t... I>
  static void reset_optional_at(T& out, std::size_t index, std::index_sequence<I...>) {
    (
        [&] {
          if constexpr (is_optional<typename std::tuple_element_t<I, decltype(table.members)>::Type>)
            if (index == I) (out.*std::get<I>(table.members).ptr).reset();
        }(),
        ...);
  }

  template <class R>
  static bool read_object(R& r, T& out) {
    constexpr auto seq = std::make_index_sequence<size>{};
    if (!r.begin_object({"struct ", table.name})) return false;
    std::uint64_t seen = 0;
    for (;;) {
      bool done = false;
      std::string_view key;
      if (!r.next_key(key, done)) return false;
      if (done) break;
      std::size_t index = find(key);
      if (index == size) {
        if (!r.skip()) return false;
        continue;
      }
      if (seen & (std::uint64_t{1} << index)) return r.fail_duplicate(key);
      seen |= std::uint64_t{1} << index;
      if (!read_member_at(r, out, index, seq)) return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (seen & (std::uint64_t{1} << i)) continue;
      Class c = class_at(i, seq);
      if (c == Class::required) return r.fail_missing(name_at(i, seq));
      if (c == Class::optional) reset_optional_at(out, i, seq);
    }
    return true;
  }

  template <class R>
  static bool read_array(R& r, T& out) {
    constexpr auto seq = std::make_index_sequence<size>{};
    if (!r.begin_array({"struct ", table.name})) return false;
    std::size_t index = 0;
    for (;;) {
      bool done = false;
      if (!r.next_element(done)) return false;
      if (done) break;
      if (index == size) return r.fail_array_too_long();
      if (!read_member_at(r, out, index, seq)) return false;
      ++index;
    }
    for (; index < size; ++index) {
      if (class_at(index, seq) != Class::defaulted)
        return r.fail_array_too_short(index, table.name, size);
    }
    return true;
  }
};

// ---- Reading and writing whole values ---------------------------------------------------------

// Reads T from JSON text: the whole text must hold the value and nothing but white space after it.
template <class T>
Result<T> read_text(std::string_view text) {
  TextReader r(text);
  T out{};
  if (r.start() && Codec<T>::read(r, out) && r.finish()) return out;
  return fail(r.error());
}

// Reads T from an already parsed value (a command argument, a member of an untyped document).
template <class T>
Result<T> read_value(const nlohmann::json& value) {
  ValueReader r(value);
  T out{};
  if (Codec<T>::read(r, out)) return out;
  return fail(r.error());
}

// No white space at all; members in declaration order, absent ones as null.
template <class T>
std::string write_compact(const T& value) {
  std::string out;
  TextWriter w(out, false);
  Codec<T>::write(w, value);
  return out;
}

// Two spaces per level, "name": value, no line break after the last bracket (the stored files).
template <class T>
std::string write_pretty(const T& value) {
  std::string out;
  TextWriter w(out, true);
  Codec<T>::write(w, value);
  return out;
}

}  // namespace pemrow::json
