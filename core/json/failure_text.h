#pragma once
// The texts of read failures, shared by both readers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemrow::json::failure {

// {found} of "invalid type: {found}, expected {expected}".
std::string integer(std::int64_t value);   // integer `-1`
std::string integer(std::uint64_t value);  // integer `70000`
std::string real(double value);            // floating point `1.5`, floating point `2.0`
std::string boolean(bool value);           // boolean `true`
std::string string(std::string_view text); // string "abc"

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string duplicate(std::string_view name);
std::string missing(std::string_view name);
std::string too_short(std::size_t position, std::string_view record, std::size_t members);
std::string too_long(std::size_t length);
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

inline constexpr std::string_view depth = "recursion limit exceeded";
inline constexpr std::string_view trailing = "trailing characters";
inline constexpr std::string_view single_key = "invalid value: map, expected map with a single key";

}  // namespace pemrow::json::failure
