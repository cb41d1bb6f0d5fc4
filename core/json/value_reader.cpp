// Reading records from a parsed value: members come in ascending byte order of their names (the
// order nlohmann::json keeps), a name can only appear once, and failures carry no position.

#include <nlohmann/json.hpp>
#include <vector>

#include "core/json/failure_text.h"
#include "core/json/reader.h"

namespace pemrow::json {

using json = nlohmann::json;

// The cursor over a borrowed tree: current is the value the next read looks at, and open holds one
// frame per container being walked. Both keep plain pointers into the document given to the
// constructor, so that document must outlive the reader and stay unchanged.
struct ValueReader::Impl {
  struct Frame {
    const json* container;
    json::const_iterator member;  // objects
    std::size_t index = 0;        // arrays
    bool started = false;
  };
  const json* current;
  std::vector<Frame> open;
  std::string error;
  bool failed = false;

  // Describes current for a type failure, so current must still point at the offending value when
  // the failure is raised.
  std::string found() const {
    switch (current->type()) {
      case json::value_t::null: return "null";
      case json::value_t::boolean: return failure::boolean(current->get<bool>());
      case json::value_t::number_integer: return failure::integer(current->get<std::int64_t>());
      case json::value_t::number_unsigned: return failure::integer(current->get<std::uint64_t>());
      case json::value_t::number_float: return failure::real(current->get<double>());
      case json::value_t::string: return failure::string(current->get_ref<const std::string&>());
      case json::value_t::array: return "sequence";
      case json::value_t::object: return "map";
      default: return "null";
    }
  }
  // The text of the first failure is kept, however many follow. The constant false lets a reading
  // method record a failure and return in one statement.
  bool fail(std::string text) {
    if (!failed) error = std::move(text);
    failed = true;
    return false;
  }
  bool fail_type(Expected expected) { return fail(failure::invalid_type(found(), expected.str())); }
};

ValueReader::ValueReader(const nlohmann::json& value) : impl_(new Impl{&value, {}, {}}) {}
ValueReader::~ValueReader() = default;

Error ValueReader::error() const { return make_error(impl_->error); }

bool ValueReader::peek(Kind& kind) {
  switch (impl_->current->type()) {
    case json::value_t::boolean: kind = Kind::boolean; break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: kind = Kind::integer; break;
    case json::value_t::number_float: kind = Kind::real; break;
    case json::value_t::string: kind = Kind::string; break;
    case json::value_t::array: kind = Kind::array; break;
    case json::value_t::object: kind = Kind::object; break;
    default: kind = Kind::null; break;
  }
  return true;
}

bool ValueReader::take_null(bool& was_null) {
  was_null = impl_->current->is_null();
  return true;
}

bool ValueReader::get_string(std::string& out, Expected expected) {
  if (!impl_->current->is_string()) return impl_->fail_type(expected);
  out = impl_->current->get_ref<const std::string&>();
  return true;
}

bool ValueReader::get_bool(bool& out, Expected expected) {
  if (!impl_->current->is_boolean()) return impl_->fail_type(expected);
  out = impl_->current->get<bool>();
  return true;
}

bool ValueReader::get_signed(std::int64_t& out, std::int64_t min, std::int64_t max, Expected expected) {
  const json& v = *impl_->current;
  // Unsigned storage is tested first because is_number_integer() is also true for it. Comparing as
  // unsigned keeps a value such as 2^63 from turning negative before the range check.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max))
      return impl_->fail(failure::invalid_value(failure::integer(u), expected.str()));
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return impl_->fail_type(expected);
  auto s = v.get<std::int64_t>();
  if (s < min || s > max) return impl_->fail(failure::invalid_value(failure::integer(s), expected.str()));
  out = s;
  return true;
}

bool ValueReader::get_unsigned(std::uint64_t& out, std::uint64_t max, Expected expected) {
  const json& v = *impl_->current;
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > max) return impl_->fail(failure::invalid_value(failure::integer(u), expected.str()));
    out = u;
    return true;
  }
  if (!v.is_number_integer()) return impl_->fail_type(expected);
  auto s = v.get<std::int64_t>();
  // The sign is tested before the cast, as -1 would otherwise become 2^64 - 1 and could pass a
  // large max.
  if (s < 0 || static_cast<std::uint64_t>(s) > max)
    return impl_->fail(failure::invalid_value(failure::integer(s), expected.str()));
  out = static_cast<std::uint64_t>(s);
  return true;
}

bool ValueReader::get_real(double& out, Expected expected) {
  // Integers are accepted too, so 3 reads as 3.0; those beyond 2^53 may be rounded.
  if (!impl_->current->is_number()) return impl_->fail_type(expected);
  out = impl_->current->get<double>();
  return true;
}

// Accepts a variant as "name" or as {"name": null}, and hands back a view into the tree, not a
// copy.
bool ValueReader::get_variant(std::string_view& name) {
  const json& v = *impl_->current;
  if (v.is_string()) {
    name = v.get_ref<const std::string&>();
    return true;
  }
  if (!v.is_object()) return impl_->fail_type({"string or map"});
  if (v.size() != 1) return impl_->fail(std::string(failure::single_key));
  auto member = v.begin();
  if (!member.value().is_null()) {
    // Moves current to the member's value so that the message names what was found there, such as
    // an integer, instead of the enclosing object.
    impl_->current = &member.value();
    return impl_->fail_type({"unit variant"});
  }
  name = member.key();
  return true;
}

bool ValueReader::get_untyped(nlohmann::json& out) {
  out = *impl_->current;
  return true;
}

bool ValueReader::begin_object(Expected expected) {
  if (!impl_->current->is_object()) return impl_->fail_type(expected);
  // Checked before the push, so at most max_depth containers are open at once, arrays and objects
  // counted together.
  if (impl_->open.size() >= static_cast<std::size_t>(max_depth)) return impl_->fail(std::string(failure::depth));
  impl_->open.push_back({impl_->current, impl_->current->begin()});
  return true;
}

// Steps through the members: for {"a":1,"b":2} the calls give a, then b, then done. The started
// flag keeps the first call from stepping past the first member. A caller must go on until done,
// since that call closes the frame and lets the enclosing container continue.
bool ValueReader::next_key(std::string_view& key, bool& done) {
  Impl::Frame& f = impl_->open.back();
  if (f.started) ++f.member;
  f.started = true;
  if (f.member == f.container->end()) {
    // current goes back to the container before pop_back(), which ends the life of f.
    impl_->current = f.container;
    impl_->open.pop_back();
    done = true;
    return true;
  }
  done = false;
  key = f.member.key();
  impl_->current = &f.member.value();
  return true;
}

bool ValueReader::begin_array(Expected expected) {
  if (!impl_->current->is_array()) return impl_->fail_type(expected);
  if (impl_->open.size() >= static_cast<std::size_t>(max_depth)) return impl_->fail(std::string(failure::depth));
  impl_->open.push_back({impl_->current, {}, 0});
  return true;
}

// Looks at the innermost open frame, so it needs a container that was begun and is not yet
// finished.
std::size_t ValueReader::size_hint() const { return impl_->open.back().container->size(); }

// Works like next_key() with an index: for [7,8] it gives index 0, then 1, then done at index 2,
// and an empty array is done at the first call.
bool ValueReader::next_element(bool& done) {
  Impl::Frame& f = impl_->open.back();
  if (f.started) ++f.index;
  f.started = true;
  if (f.index >= f.container->size()) {
    impl_->current = f.container;
    impl_->open.pop_back();
    done = true;
    return true;
  }
  done = false;
  impl_->current = &(*f.container)[f.index];
  return true;
}

// Nothing needs skipping: next_key() and next_element() advance from the position in their own
// frame, so an unread value in current does not hold them up.
bool ValueReader::skip() { return true; }

bool ValueReader::fail(std::string text) { return impl_->fail(std::move(text)); }
bool ValueReader::fail_type(Expected expected) { return impl_->fail_type(expected); }
bool ValueReader::fail_duplicate(std::string_view name) { return impl_->fail(failure::duplicate(name)); }
bool ValueReader::fail_missing(std::string_view name) { return impl_->fail(failure::missing(name)); }
bool ValueReader::fail_array_too_long() {
  // Reports the full length of the array, so it has to be called while that array's frame is still
  // open.
  return impl_->fail(failure::too_long(impl_->open.back().container->size()));
}
bool ValueReader::fail_array_too_short(std::size_t position, std::string_view record, std::size_t members) {
  return impl_->fail(failure::too_short(position, record, members));
}
bool ValueReader::fail_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  return impl_->fail(failure::unknown_variant(name, names, count));
}

}  // namespace pemrow::json
