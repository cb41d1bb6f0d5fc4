/*
 * Shortens text by stepping back from the limit over continuation bytes: "é" with limit 1 becomes
 * empty.
 */
#include "core/text/cut_utf8.h"

namespace pemrow::text {

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace pemrow::text
