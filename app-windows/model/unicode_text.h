#pragma once
// Unicode-aware text operations the list search needs: full lower-casing.

#include <string>
#include <string_view>

namespace pemrow {

// Full Unicode lower-case mapping (root locale) of UTF-8 text.
std::string unicode_lower(std::string_view text);

}  // namespace pemrow
