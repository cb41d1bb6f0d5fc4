/*
 * Steps through UTF-8 with ICU one code point at a time, so a multi-byte character is not cut in
 * half. The public functions share next_code_point, which reports broken bytes as a negative
 * value, and each decides what to do with them.
 */
#include "app-windows/shares/share_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace pemrow::shares {

namespace {

// The code point at `i` (advancing it); a negative value for an invalid sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
  UChar32 c = 0;
  // U8_NEXT reads at i without a check, so callers make sure that i is below the length.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  int32_t begin = 0;
  int32_t end = static_cast<int32_t>(text.size());
  int32_t i = 0;
  bool leading = true;
  // Byte offset after the last non-space character: for " a b " begin is 1 and this ends at 4,
  // which gives "a b".
  int32_t last_content_end = 0;
  while (i < end) {
    UChar32 c = next_code_point(text, i);
    // An invalid sequence counts as content, so trimming keeps it.
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (leading && space) {
      begin = i;
      continue;
    }
    leading = false;
    if (!space) last_content_end = i;
  }
  if (leading) return {};
  return std::string(text.substr(begin, last_content_end - begin));
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t i = 0;
  UChar32 c = next_code_point(text, i);
  if (c < 0) return std::string(text);
  icu::UnicodeString first(c);
  // The root locale keeps the result independent of the user's language; "ß" becomes "SS".
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(i));
  return out;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const int32_t end = static_cast<int32_t>(text.size());
  while (i < end) {
    int32_t start = i;
    UChar32 c = next_code_point(text, i);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace pemrow::shares
