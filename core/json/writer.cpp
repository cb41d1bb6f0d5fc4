/*
 * Turns a sequence of write calls into JSON text appended to the caller's string. Values pass
 * through before_value(), which puts in the comma and line break; key() does this itself for a
 * member and sets after_key_, so the value that follows adds neither. The flags in empty_ decide
 * on commas, give the indentation depth and tell whether a closing bracket gets its own line.
 * Begin and end calls must pair, and inside an object a value needs a key() first.
 */
#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace pemrow::json {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  // Bytes 0x80 to 0xC1 can't start a sequence: they are continuation bytes or lead bytes of
  // overlong forms, and give 0.
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char c = byte(i + 1);
  if (b == 0xE0 && c < 0xA0) return 0;               // overlong
  if (b == 0xED && c >= 0xA0) return 0;              // surrogate
  if (b == 0xF0 && c < 0x90) return 0;               // overlong
  if (b == 0xF4 && c >= 0x90) return 0;              // beyond U+10FFFF
  return n;
}

}  // namespace

// Ordinary bytes and valid sequences only move i; the stretch from run to i is copied in one piece
// when a byte needs replacing. For a"b, the quote at 1 first flushes a, then adds the escape and
// sets run to 2, and the final append copies b.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0x80) {
      if (std::size_t n = utf8_length(text, i)) {
        i += n;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else {
          // Only one byte is consumed per replacement, so a cut-off E2 82 at the end gives two
          // U+FFFD.
          out += "\xEF\xBF\xBD";  // a byte that is no part of UTF-8
        }
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest digits that read back as the value, then laid out as decimal text for moderate
  // exponents and as d.ddde±x beyond them; a whole value keeps ".0" so it still reads as a real.
  char sci[40];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;
  std::string_view s(sci, end - sci);
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  std::size_t e_at = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars takes a minus but no plus sign, so a plus is stepped over.
  std::from_chars(s.data() + e_at + 1 + (s[e_at + 1] == '+'), s.data() + s.size(), exponent);
  int length = static_cast<int>(digits.size());
  // 123.45 arrives as 1.2345e+02: digits 12345, exponent 2, k = 3, so the point goes after 123.
  int k = exponent + 1;  // the decimal point sits after k digits
  if (digits == "0") {
    // The sign is already out, so negative zero becomes -0.0.
    out += "0.0";
  } else if (length <= k && k <= 16) {
    // 1e15 has k = 16 and is padded to 16 digits plus .0; 1e16 has k = 17 and falls through to the
    // exponent form.
    out += digits;
    out.append(k - length, '0');
    out += ".0";
  } else if (0 < k && k <= 16) {
    out.append(digits, 0, k);
    out += '.';
    out.append(digits, k);
  } else if (-5 < k && k <= 0) {
    // 0.00001 has k = -4 and gets four zeros after the point; 0.000001 has k = -5 and is written
    // as 1e-6.
    out += "0.";
    out.append(-k, '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(k - 1);
  }
}

void TextWriter::newline() {
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (pretty_) newline();
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  empty_.push_back(true);
}

void TextWriter::key(std::string_view name) {
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (pretty_) newline();
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::end_object() {
  bool empty = empty_.back();
  // Popped before newline() so that the closing bracket is indented like the line that opened the
  // container.
  empty_.pop_back();
  if (pretty_ && !empty) newline();
  out_ += '}';
}

void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
}

void TextWriter::end_array() {
  bool empty = empty_.back();
  empty_.pop_back();
  if (pretty_ && !empty) newline();
  out_ += ']';
}

void TextWriter::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

void TextWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void TextWriter::signed_integer(std::int64_t value) {
  before_value();
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void TextWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void TextWriter::real(double value) {
  before_value();
  append_real(out_, value);
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::written(std::string_view compact) {
  if (pretty_) {
    // The text is parsed again to be laid out with line breaks, and parse() throws if it is not
    // valid JSON.
    untyped(nlohmann::json::parse(compact));
    return;
  }
  before_value();
  out_ += compact;
}

// Walks the tree through the public calls, so separators and layout come out as for a record; the
// recursion goes one level deeper per nested container.
void TextWriter::untyped(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::object:
      begin_object();
      for (const auto& [name, member] : value.items()) {
        key(name);
        untyped(member);
      }
      end_object();
      break;
    case T::array:
      begin_array();
      for (const auto& element : value) untyped(element);
      end_array();
      break;
    case T::string: string(value.get_ref<const std::string&>()); break;
    case T::boolean: boolean(value.get<bool>()); break;
    case T::number_integer: signed_integer(value.get<std::int64_t>()); break;
    case T::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); break;
    case T::number_float: real(value.get<double>()); break;
    default: null(); break;
  }
}

}  // namespace pemrow::json
