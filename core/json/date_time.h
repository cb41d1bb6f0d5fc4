#pragma once
// Date-times as the records carry them: a UTC point with nanosecond resolution, read from any
// RFC 3339 text with an offset and written in UTC with the suffix Z.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace pemrow::json {

using DateTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-05-01T10:00:00+02:00" and "2024-05-01t08:00:00.5z" both give 08:00 UTC (0.5 s on the
// second). Fractions beyond nine digits are cut, not rounded.
Result<DateTime> parse_rfc3339(std::string_view text);

// "2024-05-01T08:00:00Z"; a fraction of 3, 6 or 9 digits only when the sub-second part is not zero.
std::string format_rfc3339(DateTime time);

}  // namespace pemrow::json
