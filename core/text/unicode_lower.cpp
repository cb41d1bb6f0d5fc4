#include "core/text/unicode_lower.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pemrow::text {

std::string unicode_lower(std::string_view text) {
  // Plain ASCII (the usual case: names, images, ids) needs no trip through UTF-16.
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace pemrow::text
