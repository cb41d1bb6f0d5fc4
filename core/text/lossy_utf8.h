#pragma once

#include <string>
#include <string_view>

namespace pemrow::text {

// The bytes as UTF-8 text, each invalid sequence (its longest valid beginning, or one byte)
// replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace pemrow::text
