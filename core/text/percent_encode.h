#pragma once

#include <string>
#include <string_view>

namespace pemrow::text {

// Keeps ASCII letters, digits and "-", ".", "_", "~"; writes every other byte of the UTF-8 text
// as "%" and two upper-case hex digits. For the variable parts of request targets.
std::string percent_encode(std::string_view text);

}  // namespace pemrow::text
