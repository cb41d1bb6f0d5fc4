// Reading records from JSON text with simdjson's on-demand parser: members come in document
// order, every value is validated as it is read or skipped (so malformed text inside an unknown
// member still fails), nesting is counted here, and failures carry the line and column.

#include <emmintrin.h>
#include <simdjson.h>

#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/json/failure_text.h"
#include "core/json/reader.h"

namespace pemrow::json {

namespace od = simdjson::ondemand;
using simdjson::error_code;

namespace {

std::string syntax_text(error_code code) {
  switch (code) {
    case simdjson::EMPTY: return "EOF while parsing a value";
    case simdjson::TAPE_ERROR:
    case simdjson::INCORRECT_TYPE: return "expected value";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "EOF while parsing a list or object";
    case simdjson::UNCLOSED_STRING: return "EOF while parsing a string";
    case simdjson::UTF8_ERROR: return "invalid unicode code point";
    case simdjson::STRING_ERROR: return "invalid escape";
    case simdjson::UNESCAPED_CHARS: return "control character (\\u0000-\\u001F) found while parsing a string";
    case simdjson::NUMBER_ERROR: return "invalid number";
    case simdjson::NUMBER_OUT_OF_RANGE: return "number out of range";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "expected ident";
    case simdjson::TRAILING_CONTENT: return std::string(failure::trailing);
    case simdjson::DEPTH_ERROR: return std::string(failure::depth);
    case simdjson::CAPACITY: return "document too large";
    default: return simdjson::error_message(code);
  }
}

// A parser and a padded copy of the text per thread, kept between reads: both keep the room the
// largest text needed, so a list refreshed again allocates neither (a fresh megabyte-sized buffer
// per read also made the allocator merge every small block freed by the previous list).
// The bytes of a string that holds no escape, from just after its opening quote up to its closing
// one, looked for sixteen bytes at a time (the padding after the text makes the last reads safe);
// false when an escape comes first, and the string must be unescaped.
bool plain_string(const char* from, const char* end, std::string_view& out) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (const char* at = from; at < end; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
    if (!hits) continue;
    const char* hit = at + std::countr_zero(hits);
    if (hit >= end || *hit != '"') return false;
    out = std::string_view(from, hit - from);
    return true;
  }
  return false;
}

thread_local od::parser shared_parser;
thread_local std::string shared_padded;
thread_local bool shared_parser_busy = false;

}  // namespace

struct TextReader::Impl {
  struct Frame {
    bool object;
    bool started = false;
    // simdjson's iterators know their own end (the depth they were opened at): no end iterator.
    od::object_iterator member;
    od::array_iterator element;
    std::size_t count = 0;  // elements of an array, when counted
  };

  std::string_view text;
  std::string* padded = nullptr;  // the text, then simdjson's padding
  const char* base = nullptr;     // padded's bytes
  od::parser* parser = nullptr;
  std::unique_ptr<od::parser> own_parser;
  std::string own_padded;
  od::document doc;
  od::value value;
  bool scalar_document = false;
  std::vector<Frame> open;
  std::string error;
  std::size_t error_at = 0;
  bool failed = false;

  std::size_t here() {
    const char* at = nullptr;
    if (doc.current_location().get(at) || at < base) return text.size();
    return std::min<std::size_t>(at - base, text.size());
  }

  bool fail_at(std::size_t at, std::string text_) {
    if (!failed) {
      error = std::move(text_);
      error_at = at;
    }
    failed = true;
    return false;
  }
  bool fail(std::string text_) { return fail_at(here(), std::move(text_)); }
  bool fail(error_code code) { return fail(syntax_text(code)); }

  // The value under the cursor: the document itself when it is a lone scalar.
  template <class F>
  auto with(F&& f) {
    return scalar_document ? f(doc) : f(value);
  }

  bool type(od::json_type& t) {
    error_code e = with([&](auto& v) { return v.type().get(t); });
    return e ? fail(e) : true;
  }

  // Reads the number under the cursor as one of the three kinds JSON numbers come in.
  struct Number {
    Kind kind;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    bool is_unsigned = false;
    double d = 0;
  };
  bool number(Number& n) {
    od::number_type nt;
    if (error_code e = with([&](auto& v) { return v.get_number_type().get(nt); })) return fail(e);
    error_code e = simdjson::SUCCESS;
    if (nt == od::number_type::signed_integer) {
      n.kind = Kind::integer;
      e = with([&](auto& v) { return v.get_int64().get(n.s); });
    } else if (nt == od::number_type::unsigned_integer) {
      n.kind = Kind::integer;
      n.is_unsigned = true;
      e = with([&](auto& v) { return v.get_uint64().get(n.u); });
      if (e == simdjson::NUMBER_OUT_OF_RANGE) {  // beyond 64 bits: a real, as JSON readers take it
        n.kind = Kind::real;
        e = with([&](auto& v) { return v.get_double().get(n.d); });
      }
    } else {
      n.kind = Kind::real;
      e = with([&](auto& v) { return v.get_double().get(n.d); });
    }
    return e ? fail(e) : true;
  }

  // Consumes the value under the cursor to name it in an "invalid type" failure.
  bool found(std::string& out) {
    od::json_type t{};
    if (!type(t)) return false;
    switch (t) {
      case od::json_type::array: out = "sequence"; return true;
      case od::json_type::object: out = "map"; return true;
      case od::json_type::null: {
        bool null = false;
        if (error_code e = with([&](auto& v) { return v.is_null().get(null); })) return fail(e);
        if (!null) return fail(simdjson::N_ATOM_ERROR);
        out = "null";
        return true;
      }
      case od::json_type::boolean: {
        bool b;
        if (error_code e = with([&](auto& v) { return v.get_bool().get(b); })) return fail(e);
        out = failure::boolean(b);
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        if (error_code e = with([&](auto& v) { return v.get_string().get(s); })) return fail(e);
        out = failure::string(s);
        return true;
      }
      case od::json_type::number: {
        Number n;
        if (!number(n)) return false;
        if (n.kind == Kind::real) out = failure::real(n.d);
        else out = n.is_unsigned ? failure::integer(n.u) : failure::integer(n.s);
        return true;
      }
    }
    return fail(simdjson::TAPE_ERROR);
  }

  bool fail_type(Expected expected) {
    std::size_t at = here();
    std::string what;
    if (!found(what)) return false;
    return fail_at(at, failure::invalid_type(what, expected.str()));
  }

  // Opens the object or array under the cursor; of another kind it fails as `expected` wanted.
  // The frame is built where it stays: copying simdjson's iterators through the stack stalled
  // on every object and array.
  bool enter(bool object, const Expected* expected = nullptr, bool count_elements = false) {
    if (object) {
      od::object o;
      if (error_code e = value.get_object().get(o))
        return e == simdjson::INCORRECT_TYPE && expected ? fail_type(*expected) : fail(e);
      if (open.size() >= static_cast<std::size_t>(max_depth)) return fail(std::string(failure::depth));
      Frame& f = open.emplace_back(true);
      if (error_code e = o.begin().get(f.member)) return open.pop_back(), fail(e);
    } else {
      od::array a;
      if (error_code e = value.get_array().get(a))
        return e == simdjson::INCORRECT_TYPE && expected ? fail_type(*expected) : fail(e);
      if (open.size() >= static_cast<std::size_t>(max_depth)) return fail(std::string(failure::depth));
      // Counting walks the array once more, yet costs less than growing a long list as it is read
      // (each larger block of a list of records is fresh memory faulted in page by page).
      Frame& f = open.emplace_back(false);
      if (count_elements && a.count_elements().get(f.count)) f.count = 0;
      if (error_code e = a.begin().get(f.element)) return open.pop_back(), fail(e);
    }
    return true;
  }

  bool next_key(std::string_view& key, bool& done) {
    Frame& f = open.back();
    if (f.started) ++f.member;
    f.started = true;
    if (!(f.member != f.member)) {
      open.pop_back();
      done = true;
      return true;
    }
    done = false;
    od::field field;
    if (error_code e = (*f.member).get(field)) return fail(e);
    // Most keys hold no escape: take their bytes where they stand, and unescape only the others.
    const char* raw = reinterpret_cast<const char*>(field.key().raw());
    if (!plain_string(raw, base + text.size(), key)) {
      if (error_code e = field.unescaped_key().get(key)) return fail(e);
    }
    value = field.value();
    return true;
  }

  bool next_element(bool& done) {
    Frame& f = open.back();
    if (f.started) ++f.element;
    f.started = true;
    if (!(f.element != f.element)) {
      open.pop_back();
      done = true;
      return true;
    }
    done = false;
    if (error_code e = (*f.element).get(value)) return fail(e);
    return true;
  }

  // Validates and passes over one value: directly on simdjson's values, with no frames of ours, as
  // unknown members are most of what a reply holds.
  static error_code skip_value(od::value v, std::size_t depth) {
    od::json_type t{};
    if (error_code e = v.type().get(t)) return e;
    switch (t) {
      case od::json_type::object: {
        if (depth >= static_cast<std::size_t>(max_depth)) return simdjson::DEPTH_ERROR;
        od::object o;
        if (error_code e = v.get_object().get(o)) return e;
        for (auto field : o) {
          od::field f;
          if (error_code e = std::move(field).get(f)) return e;
          if (error_code e = skip_value(f.value(), depth + 1)) return e;
        }
        return simdjson::SUCCESS;
      }
      case od::json_type::array: {
        if (depth >= static_cast<std::size_t>(max_depth)) return simdjson::DEPTH_ERROR;
        od::array a;
        if (error_code e = v.get_array().get(a)) return e;
        for (auto element : a) {
          od::value child;
          if (error_code e = std::move(element).get(child)) return e;
          if (error_code e = skip_value(child, depth + 1)) return e;
        }
        return simdjson::SUCCESS;
      }
      case od::json_type::string: {
        std::string_view s;
        return v.get_string().get(s);
      }
      case od::json_type::number: {
        od::number_type nt;
        if (error_code e = v.get_number_type().get(nt)) return e;
        if (nt == od::number_type::floating_point_number) {
          double d;
          return v.get_double().get(d);
        }
        if (nt == od::number_type::signed_integer) {
          std::int64_t i;
          return v.get_int64().get(i);
        }
        std::uint64_t u;
        error_code e = v.get_uint64().get(u);
        if (e != simdjson::NUMBER_OUT_OF_RANGE) return e;
        double d;
        return v.get_double().get(d);
      }
      case od::json_type::boolean: {
        bool b;
        return v.get_bool().get(b);
      }
      case od::json_type::null: {
        bool null = false;
        if (error_code e = v.is_null().get(null)) return e;
        return null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
      }
    }
    return simdjson::TAPE_ERROR;
  }

  bool skip() {
    if (scalar_document) {
      od::json_type t{};
      if (!type(t)) return false;
      if (t == od::json_type::null) {
        bool null = false;
        if (error_code e = doc.is_null().get(null)) return fail(e);
        return null ? true : fail(simdjson::N_ATOM_ERROR);
      }
      std::string what;
      return found(what);  // reads (and so validates) the lone scalar
    }
    if (error_code e = skip_value(value, open.size())) return fail(e);
    return true;
  }

  bool untyped(nlohmann::json& out) {
    od::json_type t{};
    if (!type(t)) return false;
    switch (t) {
      case od::json_type::object: {
        out = nlohmann::json::object();
        if (!enter(true)) return false;
        for (;;) {
          bool done;
          std::string_view key;
          if (!next_key(key, done)) return false;
          if (done) return true;
          // A repeated name keeps its last value, as a parsed object does.
          if (!untyped(out[std::string(key)])) return false;
        }
      }
      case od::json_type::array: {
        out = nlohmann::json::array();
        if (!enter(false)) return false;
        for (;;) {
          bool done;
          if (!next_element(done)) return false;
          if (done) return true;
          if (!untyped(out.emplace_back())) return false;
        }
      }
      case od::json_type::null: {
        if (!skip()) return false;
        out = nullptr;
        return true;
      }
      case od::json_type::boolean: {
        bool b;
        if (error_code e = with([&](auto& v) { return v.get_bool().get(b); })) return fail(e);
        out = b;
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        if (error_code e = with([&](auto& v) { return v.get_string().get(s); })) return fail(e);
        out = std::string(s);
        return true;
      }
      case od::json_type::number: {
        Number n;
        if (!number(n)) return false;
        if (n.kind == Kind::real) out = n.d;
        else if (n.is_unsigned) out = n.u;
        else if (n.s >= 0) out = static_cast<std::uint64_t>(n.s);
        else out = n.s;
        return true;
      }
    }
    return fail(simdjson::TAPE_ERROR);
  }
};

TextReader::TextReader(std::string_view text) : impl_(new Impl) { impl_->text = text; }

TextReader::~TextReader() {
  if (impl_->parser == &shared_parser) shared_parser_busy = false;
}

bool TextReader::start() {
  Impl& m = *impl_;
  if (!shared_parser_busy) {
    shared_parser_busy = true;
    m.parser = &shared_parser;
    m.padded = &shared_padded;
  } else {  // a read inside a read: a parser of its own
    m.own_parser = std::make_unique<od::parser>();
    m.parser = m.own_parser.get();
    m.padded = &m.own_padded;
  }
  std::string& padded = *m.padded;
  padded.reserve(m.text.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(m.text);
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  m.base = padded.data();
  if (error_code e = m.parser->iterate(padded.data(), m.text.size(), padded.size()).get(m.doc))
    return m.fail_at(0, syntax_text(e));
  od::json_type t{};
  if (error_code e = m.doc.type().get(t)) return m.fail(e);
  if (t == od::json_type::object || t == od::json_type::array) {
    if (error_code e = m.doc.get_value().get(m.value)) return m.fail(e);
  } else {
    m.scalar_document = true;
  }
  return true;
}

bool TextReader::finish() {
  // The document's cursor has a location only while tokens remain.
  const char* at = nullptr;
  if (impl_->failed) return false;
  if (impl_->doc.current_location().get(at)) return true;
  return impl_->fail(std::string(failure::trailing));
}

Error TextReader::error() const {
  std::size_t line = 1, column = 1;
  std::string_view before = impl_->text.substr(0, impl_->error_at);
  for (char c : before) {
    if (c == '\n') ++line, column = 1;
    else ++column;
  }
  return make_error(impl_->error + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

bool TextReader::peek(Kind& kind) {
  od::json_type t{};
  if (!impl_->type(t)) return false;
  switch (t) {
    case od::json_type::array: kind = Kind::array; break;
    case od::json_type::object: kind = Kind::object; break;
    case od::json_type::string: kind = Kind::string; break;
    case od::json_type::boolean: kind = Kind::boolean; break;
    case od::json_type::null: kind = Kind::null; break;
    case od::json_type::number: {
      od::number_type nt;
      if (error_code e = impl_->with([&](auto& v) { return v.get_number_type().get(nt); })) return impl_->fail(e);
      kind = nt == od::number_type::floating_point_number ? Kind::real : Kind::integer;
      break;
    }
  }
  return true;
}

// The getters try the expected kind first: simdjson leaves a value of another kind unconsumed, so
// only a failing read pays for finding out what stood there.

bool TextReader::take_null(bool& was_null) {
  if (error_code e = impl_->with([&](auto& v) { return v.is_null().get(was_null); })) return impl_->fail(e);
  return true;
}

bool TextReader::get_string(std::string& out, Expected expected) {
  Impl& m = *impl_;
  std::string_view s;
  // A string without escapes is copied once, from where it stands; the others are unescaped first.
  if (!m.scalar_document) {
    std::string_view token = m.value.raw_json_token();
    od::raw_json_string raw;
    if (!token.empty() && token[0] == '"' && plain_string(token.data() + 1, m.base + m.text.size(), s) &&
        !m.value.get_raw_json_string().get(raw)) {
      out.assign(s);
      return true;
    }
  }
  error_code e = m.with([&](auto& v) { return v.get_string().get(s); });
  if (!e) {
    out.assign(s);
    return true;
  }
  return e == simdjson::INCORRECT_TYPE ? impl_->fail_type(expected) : impl_->fail(e);
}

bool TextReader::get_bool(bool& out, Expected expected) {
  error_code e = impl_->with([&](auto& v) { return v.get_bool().get(out); });
  if (!e) return true;
  return e == simdjson::INCORRECT_TYPE ? impl_->fail_type(expected) : impl_->fail(e);
}

bool TextReader::get_signed(std::int64_t& out, std::int64_t min, std::int64_t max, Expected expected) {
  Impl& m = *impl_;
  std::int64_t s = 0;
  error_code e = m.with([&](auto& v) { return v.get_int64().get(s); });
  if (!e) {
    if (s < min || s > max) return m.fail(failure::invalid_value(failure::integer(s), expected.str()));
    out = s;
    return true;
  }
  if (e != simdjson::INCORRECT_TYPE && e != simdjson::NUMBER_OUT_OF_RANGE) return m.fail(e);
  od::json_type t{};
  if (!m.type(t)) return false;
  if (t != od::json_type::number) return m.fail_type(expected);
  std::size_t at = m.here();
  Impl::Number n;
  if (!m.number(n)) return false;
  if (n.kind == Kind::real) return m.fail_at(at, failure::invalid_type(failure::real(n.d), expected.str()));
  if (n.is_unsigned && n.u <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  return m.fail_at(at, failure::invalid_value(n.is_unsigned ? failure::integer(n.u) : failure::integer(n.s),
                                              expected.str()));
}

bool TextReader::get_unsigned(std::uint64_t& out, std::uint64_t max, Expected expected) {
  Impl& m = *impl_;
  std::uint64_t u = 0;
  error_code e = m.with([&](auto& v) { return v.get_uint64().get(u); });
  if (!e) {
    if (u > max) return m.fail(failure::invalid_value(failure::integer(u), expected.str()));
    out = u;
    return true;
  }
  if (e != simdjson::INCORRECT_TYPE && e != simdjson::NUMBER_OUT_OF_RANGE) return m.fail(e);
  od::json_type t{};
  if (!m.type(t)) return false;
  if (t != od::json_type::number) return m.fail_type(expected);
  std::size_t at = m.here();
  Impl::Number n;
  if (!m.number(n)) return false;
  if (n.kind == Kind::real) return m.fail_at(at, failure::invalid_type(failure::real(n.d), expected.str()));
  if (!n.is_unsigned && n.s < 0) return m.fail_at(at, failure::invalid_value(failure::integer(n.s), expected.str()));
  std::uint64_t v = n.is_unsigned ? n.u : static_cast<std::uint64_t>(n.s);
  if (v > max) return m.fail_at(at, failure::invalid_value(failure::integer(v), expected.str()));
  out = v;
  return true;
}

bool TextReader::get_real(double& out, Expected expected) {
  Impl& m = *impl_;
  od::json_type t{};
  if (!m.type(t)) return false;
  if (t != od::json_type::number) return m.fail_type(expected);
  Impl::Number n;
  if (!m.number(n)) return false;
  out = n.kind == Kind::real ? n.d : n.is_unsigned ? static_cast<double>(n.u) : static_cast<double>(n.s);
  return true;
}

bool TextReader::get_variant(std::string_view& name) {
  Impl& m = *impl_;
  od::json_type t{};
  if (!m.type(t)) return false;
  if (t == od::json_type::string) {
    if (error_code e = m.with([&](auto& v) { return v.get_string().get(name); })) return m.fail(e);
    return true;
  }
  // Any other kind is no enumeration at all: the text reader refuses it outright.
  if (t != od::json_type::object) return m.fail(simdjson::TAPE_ERROR);
  if (!m.enter(true)) return false;
  bool done;
  if (!m.next_key(name, done)) return false;
  if (done) return m.fail(std::string(failure::single_key));
  bool null;
  if (!take_null(null)) return false;
  if (!null) return m.fail_type({"unit variant"});
  std::string_view more;
  if (!m.next_key(more, done)) return false;
  if (!done) return m.fail(std::string(failure::single_key));
  return true;
}

bool TextReader::get_untyped(nlohmann::json& out) { return impl_->untyped(out); }

bool TextReader::begin_object(Expected expected) {
  if (impl_->scalar_document) return impl_->fail_type(expected);
  return impl_->enter(true, &expected);
}

bool TextReader::next_key(std::string_view& key, bool& done) { return impl_->next_key(key, done); }

bool TextReader::begin_array(Expected expected) {
  if (impl_->scalar_document) return impl_->fail_type(expected);
  return impl_->enter(false, &expected, true);
}

std::size_t TextReader::size_hint() const { return impl_->open.back().count; }

bool TextReader::next_element(bool& done) { return impl_->next_element(done); }
bool TextReader::skip() { return impl_->skip(); }

bool TextReader::fail(std::string text) { return impl_->fail(std::move(text)); }
bool TextReader::fail_type(Expected expected) { return impl_->fail_type(expected); }
bool TextReader::fail_duplicate(std::string_view name) { return impl_->fail(failure::duplicate(name)); }
bool TextReader::fail_missing(std::string_view name) { return impl_->fail(failure::missing(name)); }
// From text, elements beyond the record's members are text where the array should have ended.
bool TextReader::fail_array_too_long() { return impl_->fail(std::string(failure::trailing)); }
bool TextReader::fail_array_too_short(std::size_t position, std::string_view record, std::size_t members) {
  return impl_->fail(failure::too_short(position, record, members));
}
bool TextReader::fail_unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  return impl_->fail(failure::unknown_variant(name, names, count));
}

}  // namespace pemrow::json
