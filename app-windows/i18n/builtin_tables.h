#pragma once
// The JSON text of each built-in locale's table, generated from the catalogue source at build time
// and compiled into the program, so no table is read from disk.

#include <string_view>

namespace pemrow::i18n {

// The table text of a locale code ("en-US", "de", "zh-Hans"...), or an empty view for any other.
std::string_view builtin_table_json(std::string_view locale);

}  // namespace pemrow::i18n
