#pragma once
// Conversions between the UTF-8 text the program holds and the UTF-16 text of the Windows API.

#include <string>
#include <string_view>

namespace pemrow::platform {

std::wstring to_wide(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace pemrow::platform
