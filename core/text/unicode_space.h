#pragma once

#include <string_view>

namespace pemrow::text {

// The text without its leading and trailing white space, as Unicode's White_Space property
// defines it (which includes U+0085, U+00A0, U+2028, U+3000 and others besides ASCII's).
// The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace pemrow::text
