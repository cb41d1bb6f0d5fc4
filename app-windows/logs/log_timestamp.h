#pragma once
// The time stamp the engine writes at the start of every log line when asked for time stamps:
// RFC 3339 with a required zone and at most nine fractional digits.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrow::logs {

struct LogTimestamp {
  std::int64_t ns = 0;   // nanoseconds since the Unix epoch, never negative
  std::size_t taken = 0;  // bytes of the stamp, zone included
};

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The stamp at the start of `bytes`, or none. A tenth fractional digit, a missing zone, a time
// before the epoch or one beyond 64 bits of nanoseconds make it no stamp.
std::optional<LogTimestamp> parse_log_timestamp(std::string_view bytes);

// Reads the stamps of one stream line after line. Lines of one second share their first 19 bytes
// (date and time of day), which are then read once: with a line of some hundred bytes, reading
// the date is a good part of what ingesting it costs.
class StampReader {
 public:
  // As parse_log_timestamp.
  std::optional<LogTimestamp> read(std::string_view bytes);

 private:
  std::array<char, 19> prefix_{};
  std::optional<std::int64_t> civil_;  // the seconds of `prefix_`, when it was a date and time
};

}  // namespace pemrow::logs
