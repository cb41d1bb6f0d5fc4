/*
 * Escapes text byte by byte, so a character of several bytes becomes several escapes.
 */
#include "core/text/percent_encode.h"

namespace pemrow::text {

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  // Unsigned, so that the shift below stays within the table: 0xC3 gives 12 and 3, "C3".
  for (unsigned char c : text) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (kept) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

}  // namespace pemrow::text
