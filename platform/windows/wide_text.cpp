/*
 * Converts text in both directions between UTF-8 and UTF-16. Widening asks Windows for the length
 * and then fills a string of that size; narrowing decodes code points one by one and encodes each
 * with a local helper.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace pemrow::platform {

std::wstring to_wide(std::string_view utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text must return here.
  if (utf8.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  // Done by hand rather than by WideCharToMultiByte, so that an unpaired surrogate is replaced
  // the same way whatever the system's version.
  std::string out;
  out.reserve(wide.size());
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      // Continuation bytes carry six bits each: U+00E9 becomes C3 A9.
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size()) {
      char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DC33 gives 0x10000 + (0x3D << 10) + 0x33 = 0x1F433.
        put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached with a surrogate only when it has no partner, such as a high one at the end of the
    // text.
    put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

}  // namespace pemrow::platform
