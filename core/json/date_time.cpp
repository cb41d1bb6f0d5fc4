/*
 * Reads RFC 3339 text into a UTC point in nanoseconds and writes such a point back as text.
 * Parsing moves one cursor from left to right, so the order of the checks is the order of the
 * text; the calendar check comes once the whole text has matched. Formatting splits the point into
 * day, whole seconds and nanoseconds.
 */
#include "core/json/date_time.h"

#include <date/date.h>

#include <cstdint>
#include <limits>
#include <cstdio>

namespace pemrow::json {
namespace {

struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  // Reads exactly `count` digits. On failure the cursor stays at the character that did not fit,
  // or at the end, and parse_rfc3339 picks its error text from that.
  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
      out = out * 10 + (text[at++] - '0');
    }
    return true;
  }
  bool take(char c) {
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  bool take_either(char a, char b) { return take(a) || take(b); }
  bool done() const { return at == text.size(); }
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Cursor c{text};
  int year, month, day, hour, minute, second;
  // A cursor at the end means the text ran out; anywhere else, a character did not fit.
  const auto invalid = [&]() -> Result<DateTime> {
    if (c.at >= text.size()) return fail("premature end of input");
    return fail("input contains invalid characters");
  };
  if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') ||
      !c.digits(2, day) || !c.take_either('T', 't') || !c.digits(2, hour) || !c.take(':') ||
      !c.digits(2, minute) || !c.take(':') || !c.digits(2, second))
    return invalid();
  std::int64_t nanos = 0;
  if (c.take('.')) {
    int count = 0;
    while (c.at < text.size() && text[c.at] >= '0' && text[c.at] <= '9') {
      // Digits past the ninth are consumed but not added, so a longer fraction still parses and
      // `nanos` stays below one second.
      if (count < 9) nanos = nanos * 10 + (text[c.at] - '0');
      ++count;
      ++c.at;
    }
    if (count == 0) return invalid();
    // Scales a short fraction to nanoseconds: ".5" reads as 5 with count 1, and eight
    // multiplications make it 500000000.
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  int offset_minutes = 0;
  if (!c.take_either('Z', 'z')) {
    int sign = c.take('+') ? 1 : c.take('-') ? -1 : 0;
    int oh, om;
    if (sign == 0 || !c.digits(2, oh) || !c.take(':') || !c.digits(2, om)) return invalid();
    if (oh > 23 || om > 59) return fail("input is out of range");
    // The sign covers the minutes too: -01:30 gives -90. The offset is subtracted further down, so
    // 00:30 at -01:00 becomes 01:30 UTC.
    offset_minutes = sign * (oh * 60 + om);
  }
  if (!c.done()) return fail("trailing input");
  date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                           date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return fail("input is out of range");
  using namespace std::chrono;
  // Whole seconds first: nanoseconds since 1970 in 64 bits reach only the years 1677 to 2262, and
  // a time outside them (such as an engine's zero time, year 1) is refused, not wrapped.
  sys_seconds utc = date::sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} - minutes{offset_minutes};
  // One second less than the whole seconds that fit in 64 bits of nanoseconds, which leaves room
  // for the fraction added in the return.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
  if (utc.time_since_epoch().count() > limit || utc.time_since_epoch().count() < -limit)
    return fail("input is out of range");
  return DateTime{duration_cast<nanoseconds>(utc.time_since_epoch()) + nanoseconds{nanos}};
}

std::string format_rfc3339(DateTime time) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is never negative: one millisecond before
  // 1970 gives the day 1969-12-31 and 23:59:59.999.
  auto day = floor<date::days>(time);
  date::year_month_day ymd{day};
  auto in_day = time - day;
  auto secs = floor<seconds>(in_day);
  std::int64_t nanos = (in_day - secs).count();
  std::int64_t s = secs.count();
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                        static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()), static_cast<long long>(s / 3600),
                        static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  std::string out(buffer, n);
  if (nanos != 0) {
    // Takes the shortest width that loses nothing; zero padding keeps the place value, so 1000 ns
    // prints as ".000001".
    if (nanos % 1000000 == 0) n = std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(nanos / 1000000));
    else if (nanos % 1000 == 0) n = std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(nanos / 1000));
    else n = std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    out.append(buffer, n);
  }
  out += 'Z';
  return out;
}

}  // namespace pemrow::json
