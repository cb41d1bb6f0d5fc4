#pragma once
// The few Unicode text steps the shares' views take on texts that come from outside: the run
// sheet's sources, the supervisor's error texts and the paths it reports.

#include <string>
#include <string_view>

namespace pemrow::shares {

// Without Unicode white space at both ends.
std::string trim_unicode_space(std::string_view text);
// The first character upper-cased by the full mapping (it may become several), the rest as it is.
std::string upper_first(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace pemrow::shares
