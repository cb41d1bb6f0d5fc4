#pragma once
// Full lower-casing of Unicode text, which the list searches and sorts compare by.

#include <string>
#include <string_view>

namespace pemrow::text {

// Full Unicode lower-case mapping (root locale) of UTF-8 text.
std::string unicode_lower(std::string_view text);

}  // namespace pemrow::text
