/*
 * Parses the stamp at the head of a log line in two stages. civil_seconds turns the fixed 19-byte
 * date and time into seconds with no zone applied, and finish_stamp adds the variable rest, the
 * fraction and the offset, and checks the range. The split lets StampReader keep the first result
 * between lines while the second stage runs for each stamp. All failures come back as an empty
 * optional.
 */
#include "app-windows/logs/log_timestamp.h"

#include <algorithm>
#include <limits>

namespace pemrow::logs {

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the end. For 1970-01-01 the year
  // becomes 1969, era 4, yoe 369 and doy 306; doe is then 135080, and 584388 + 135080 - 719468
  // gives day 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Does not check its input: the bytes must already be known to be digits and to lie inside s.
int number(std::string_view s, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (s[at + i] - '0');
  return value;
}

// The date and time of day of the stamp's first 19 bytes ("YYYY-MM-DDTHH:MM:SS") in seconds, as
// if they were UTC; none when they are no date and time.
std::optional<std::int64_t> civil_seconds(std::string_view s) {
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!digit(s[i])) return std::nullopt;
  const int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  const int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

// The rest of a stamp whose first 19 bytes read as `civil`: the fraction and the zone.
std::optional<LogTimestamp> finish_stamp(std::string_view s, std::int64_t civil) {
  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < s.size() && s[at] == '.') {
    std::size_t digits = 0;
    ++at;
    while (at < s.size() && digit(s[at])) {
      if (++digits > 9) return std::nullopt;
      fraction = fraction * 10 + (s[at] - '0');
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Scales the digits to nanoseconds: ".5" is read as 5 and multiplied by ten eight times,
    // giving 500,000,000.
    for (std::size_t i = digits; i < 9; ++i) fraction *= 10;
  }
  if (at >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[at] == 'Z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    if (s.size() < at + 6 || !digit(s[at + 1]) || !digit(s[at + 2]) || s[at + 3] != ':' || !digit(s[at + 4]) ||
        !digit(s[at + 5]))
      return std::nullopt;
    offset = (number(s, at + 1, 2) * 3600 + number(s, at + 4, 2) * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // A zone ahead of UTC is subtracted, so "+02:00" takes off 7200 seconds. The sign is tested only
  // now because the offset can move a time across the epoch.
  const std::int64_t seconds = civil - offset;
  if (seconds < 0) return std::nullopt;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Tested before the multiplication, since signed overflow is undefined behaviour.
  if (seconds > (max - fraction) / 1'000'000'000) return std::nullopt;
  return LogTimestamp{seconds * 1'000'000'000 + fraction, at};
}

}  // namespace

std::optional<LogTimestamp> parse_log_timestamp(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  const auto civil = civil_seconds(s);
  if (!civil) return std::nullopt;
  return finish_stamp(s, *civil);
}

std::optional<LogTimestamp> StampReader::read(std::string_view s) {
  if (s.size() < 19) return std::nullopt;
  // An empty civil_ means that prefix_ holds nothing usable, so it is tested before the bytes are
  // compared. The zone is not part of the cached value, so equal prefixes with different zones
  // still come out right.
  if (!civil_ || s.compare(0, prefix_.size(), std::string_view(prefix_.data(), prefix_.size())) != 0) {
    civil_ = civil_seconds(s);
    if (!civil_) return std::nullopt;
    std::copy_n(s.begin(), prefix_.size(), prefix_.begin());
  }
  return finish_stamp(s, *civil_);
}

}  // namespace pemrow::logs
