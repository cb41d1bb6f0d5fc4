#pragma once
// The texts the log view shows and copies: time stamps in three styles (time of day; month and
// day; full date), raw log bytes cleaned into display text, and the month names of the interface
// language.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace pemrow::logs {

using Months = std::array<std::string, 12>;

// Style 0: "13:04:05.123"; 1: "Jan  5 13:04:05.123"; other: "2025-01-05 13:04:05.123" (local time).
std::string format_log_stamp(std::int64_t ts, int style, const Months& months);

// 0 when the stamp's local date is `now`'s, 1 when only the day of the year differs, 2 for
// another year.
int day_relation(std::int64_t ts, const std::tm& now);

// The widest stamp of a style, in characters.
std::uint64_t stamp_chars(int style, const Months& months);

// Tabs become four spaces; terminal escape sequences are dropped; invalid UTF-8 shows U+FFFD.
std::string clean_log_text(std::string_view bytes);

// Characters (code points) of UTF-8 text.
std::uint64_t char_count(std::string_view text);

// The abbreviated month names of the current interface language.
Months month_abbreviations();

}  // namespace pemrow::logs
