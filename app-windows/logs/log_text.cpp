/*
 * Turns raw log data into text a page can show: nanosecond stamps become local time, raw bytes
 * become UTF-8, and month names come from ICU. The same Months array goes to format_log_stamp and
 * stamp_chars, whose layouts have to agree, or a column sized by one would not fit the text of the
 * other. No state is kept between calls.
 */
#include "app-windows/logs/log_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "app-windows/i18n/catalogue.h"
#include "core/text/lossy_utf8.h"

namespace pemrow::logs {

namespace {

std::tm local_time(std::int64_t ts) {
  std::time_t seconds = static_cast<std::time_t>(ts / 1'000'000'000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string format_log_stamp(std::int64_t ts, int style, const Months& months) {
  const std::tm tm = local_time(ts);
  char time[32];
  // Nanoseconds are cut to milliseconds, not rounded: a remainder of 999,999,999 gives .999 and
  // does not carry into the second.
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>((ts % 1'000'000'000) / 1'000'000));
  if (style == 0) return time;
  char out[96];
  if (style == 1) {
    std::snprintf(out, sizeof out, "%s %2d %s", months[static_cast<std::size_t>(tm.tm_mon)].c_str(), tm.tm_mday, time);
  } else {
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, time);
  }
  return out;
}

int day_relation(std::int64_t ts, const std::tm& now) {
  const std::tm tm = local_time(ts);
  // tm_yday starts again each year, so without this test the same day of two years would count as
  // today.
  if (tm.tm_year != now.tm_year) return 2;
  return tm.tm_yday != now.tm_yday ? 1 : 0;
}

std::uint64_t char_count(std::string_view text) {
  return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes gives one per code
    // point, so the two bytes of "é" count once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::uint64_t stamp_chars(int style, const Months& months) {
  if (style == 0) return 12;
  if (style != 1) return 23;
  std::uint64_t longest = 0;
  for (const auto& m : months) longest = std::max(longest, char_count(m));
  // Two places for the day, twelve for the time and two spaces make 16; the month is measured in
  // characters because its name may hold multi-byte letters.
  return 16 + longest;
}

std::string clean_log_text(std::string_view bytes) {
  if (bytes.find_first_of("\t\x1b") == std::string_view::npos) return text::lossy_utf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\t') {
      out.append("    ");
      ++i;
      continue;
    }
    if (c != '\x1b') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size()) break;  // an escape as the last byte
    const char kind = bytes[i + 1];
    // Steps over the escape and its kind byte. '[' is 91, inside the final-byte range below, so a
    // scan starting on it would end at once. In "\x1b[31mred" the scan ends after 'm' (109) and
    // "red" stays. Any other kind loses just these two bytes.
    i += 2;
    if (kind == ']') {  // operating-system command: up to BEL, or the byte after a further escape
      while (i < bytes.size()) {
        if (bytes[i] == '\x07') {
          ++i;
          break;
        }
        if (bytes[i] == '\x1b') {
          i += 2;
          break;
        }
        ++i;
      }
      // An escape as the last byte moves i one past the end; this brings it back.
      i = std::min(i, bytes.size());
    } else if (kind == '[') {  // control sequence: up to its final byte
      while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i++]);
        if (b >= 64 && b <= 126) break;
      }
    }
  }
  return text::lossy_utf8(out);
}

Months month_abbreviations() {
  Months months;
  const std::string& code = i18n::current_bundle().locale;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
  if (U_FAILURE(status)) return months;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("MMM"), locale, status);
  if (U_FAILURE(status)) return months;
  // Formatting in GMT keeps each instant on the first of its month whatever the machine's zone.
  format->setTimeZone(*icu::TimeZone::getGMT());
  for (int m = 0; m < 12; ++m) {
    // The first of each month of 2026, at noon UTC.
    static constexpr int days_before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const double millis = (20454.0 + days_before[m]) * 86400000.0 + 43200000.0;
    icu::UnicodeString text;
    format->format(millis, text);
    text.toUTF8String(months[static_cast<std::size_t>(m)]);
  }
  return months;
}

}  // namespace pemrow::logs
