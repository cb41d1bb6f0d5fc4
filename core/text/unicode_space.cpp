/*
 * Trims white space from both ends of UTF-8 text by decoding one character at a time, forwards
 * from the front and then backwards from the end. Nothing is copied: the result views the caller's
 * bytes, so it is valid only as long as they are.
 */
#include "core/text/unicode_space.h"

namespace pemrow::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at `at` and its length in bytes (valid UTF-8 assumed).
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = b(0);
  if (lead < 0x80) return length = 1, lead;
  if (lead < 0xE0 && at + 1 < text.size()) return length = 2, ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  if (lead < 0xF0 && at + 2 < text.size())
    return length = 3, ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (at + 3 < text.size())
    return length = 4, ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  // Reached when the text ends inside a sequence; U+FFFD is not white space, so trimming stops
  // there.
  return length = 1, 0xFFFD;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte: for E3 80 80 it moves two
    // bytes to E3, decodes U+3000 and drops all three.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t length;
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pemrow::text
