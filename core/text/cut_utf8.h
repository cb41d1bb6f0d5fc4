#pragma once

#include <string_view>

namespace pemrow::text {

// The longest beginning of UTF-8 text within `limit` bytes that does not split a character.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

}  // namespace pemrow::text
