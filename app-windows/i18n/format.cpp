/*
 * Turns ages, durations, rates, counts, dates and paths into display texts. For amounts,
 * thresholds pick a catalogue key and the scaled numbers go in as arguments, so wording and
 * decimal sign come from the catalogue. Dates go through ICU instead, under the current table's
 * locale. Texts follow whichever language is current at the moment of the call.
 */
#include "app-windows/i18n/format.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app-windows/i18n/catalogue.h"

namespace pemrow::i18n {
namespace {

// Amounts are passed as digits in a text; a plural entry reads such a text back as a number to
// choose its form.
std::string decimal(std::int64_t value) { return std::to_string(value); }

// Folds only A to Z; the bytes of other UTF-8 letters must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The user's profile folder: USERPROFILE where it is set (as on Windows), else HOME.
std::string_view profile_folder() {
  // A variable that is set but empty is passed over like a missing one.
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

std::optional<LocalDateTime> to_local(std::chrono::sys_seconds t) {
  std::time_t seconds = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  // tm counts years from 1900 and months from 0.
  return LocalDateTime{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                       local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

// Each bound is the last second before the next unit takes over, and the divisions round down.
// Days run up to 59, so 45 days stay "45d" and months start at 2 (5,184,000 / 2,592,000). An age
// of 364 days gives 12 months. Negative ages read as less than a minute.
std::string format_ago(std::int64_t s) {
  std::string inner;
  if (s <= 59) inner = translate("present.format.1m");
  else if (s <= 3'599) inner = translate_with_args("duration.minutes", {decimal(s / 60)});
  else if (s <= 86'399) inner = translate_with_args("duration.hours", {decimal(s / 3'600)});
  else if (s <= 5'183'999) inner = translate_with_args("duration.days", {decimal(s / 86'400)});
  else if (s <= 31'535'999) inner = translate_with_args("duration.months", {decimal(s / 2'592'000)});
  else inner = translate_with_args("duration.years", {decimal(s / 31'536'000)});
  return translate_with_args("present.format.ago", {inner});
}

// Shows at most two units and drops the rest: 90,061 seconds are 1 day and 25 whole hours, 25 % 24
// is 1, so the text is "1d 1h" and the last 61 seconds are lost.
std::string format_duration(std::int64_t s) {
  if (s <= 59) return translate("present.format.1m");
  if (s <= 3'599) return translate_with_args("duration.minutes", {decimal(s / 60)});
  if (s <= 86'399) return translate_with_args("duration.hoursMinutes", {decimal(s / 3'600), decimal((s / 60) % 60)});
  return translate_with_args("duration.daysHours", {decimal(s / 86'400), decimal((s / 3'600) % 24)});
}

std::string format_rate(std::optional<double> rate) {
  if (!rate) return "\u2014";
  if (*rate < 1024) return translate("units.zeroRate");
  // Whole bytes, saturated: not-a-number reads as 0 and anything beyond 2^64 as the largest value.
  std::uint64_t b = 0;
  // The clamp comes before the cast because converting a double outside the range of the integer
  // type is undefined.
  if (*rate >= 18446744073709551616.0) b = UINT64_MAX;
  else if (*rate >= 0) b = static_cast<std::uint64_t>(*rate);
  constexpr double kib = 1024.0, mib = kib * 1024, gib = mib * 1024, tib = gib * 1024;
  std::string size;
  // Only not-a-number reaches the bytes text, as smaller rates have returned above. For the others
  // the whole byte count picks the unit: 1,572,864 is at least 2^20 and below 2^30, so it is shown
  // as 1.5 megabytes.
  if (b < 1024) size = translate_with_args("units.bytes", {static_cast<double>(b)});
  else if (b < (1ull << 20)) size = translate_with_args("units.kilobytes", {static_cast<double>(b) / kib});
  else if (b < (1ull << 30)) size = translate_with_args("units.megabytes", {static_cast<double>(b) / mib});
  else if (b < (1ull << 40)) size = translate_with_args("units.gigabytes", {static_cast<double>(b) / gib});
  else size = translate_with_args("units.terabytes", {static_cast<double>(b) / tib});
  return translate_with_args("units.rate", {size});
}

std::string count_text(std::int64_t count, std::string_view noun) {
  std::string key = "count.";
  for (char c : noun) key += c == ' ' ? '.' : c;
  return translate_with_args(key, {count});
}

std::string format_timestamp(std::chrono::sys_seconds t, std::chrono::sys_seconds now) {
  auto local_t = to_local(t);
  auto local_now = to_local(now);
  if (!local_t || !local_now) return {};
  // The calendar day decides, not the distance in time: 23:59 looked at two minutes later is
  // already shown as a date.
  if (local_t->year == local_now->year && local_t->month == local_now->month && local_t->day == local_now->day) {
    return format_local_datetime(*local_t, std::nullopt);
  }
  if (local_t->year == local_now->year) return format_local_datetime(*local_t, "MMM d");
  return format_local_datetime(*local_t, "MMM d, yyyy");
}

std::string format_local_datetime(const LocalDateTime& dt, std::optional<std::string_view> picture) {
  // The view stays valid if another thread switches language meanwhile, because tables are kept
  // until exit.
  std::string_view code = current_bundle().locale;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(code.data(), code.size()), status);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<icu::DateFormat> formatter;
  if (picture) {
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(picture->data(), picture->size()));
    formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  } else {
    formatter.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  }
  // createTimeInstance reports failure by returning null and the pattern constructor through the
  // status, so both are tested.
  if (U_FAILURE(status) || !formatter) return {};
  // The fields are already local: format them as they stand, in a zone without offsets.
  formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
  using namespace std::chrono;
  year_month_day date{year{dt.year}, month{dt.month}, day{dt.day}};
  // Without this check, sys_days would quietly turn 30 February into a day in March.
  if (!date.ok()) return {};
  auto moment = sys_days(date) + hours(dt.hour) + minutes(dt.minute) + seconds(dt.second);
  icu::UnicodeString text;
  // ICU counts time in milliseconds since 1970.
  formatter->format(static_cast<UDate>(duration_cast<milliseconds>(moment.time_since_epoch()).count()), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string display_path(std::string_view path) {
  std::string_view profile = profile_folder();
  if (profile.empty()) return std::string(path);
  if (ascii_equal_ignoring_case(path, profile)) return "~";
  // The character after the prefix must be a separator, or "/home/anna" would be shortened for the
  // profile "/home/ann". The separator itself stays in the result.
  if (path.size() > profile.size() && ascii_equal_ignoring_case(path.substr(0, profile.size()), profile) &&
      (path[profile.size()] == '\\' || path[profile.size()] == '/')) {
    return "~" + std::string(path.substr(profile.size()));
  }
  return std::string(path);
}

bool is_exposed_address(std::optional<std::string_view> address) {
  // Without an address the port counts as exposed, as does any text that is not one of the
  // loopback forms below.
  if (!address || address->empty()) return true;
  if (*address == "::1") return false;
  if (address->size() > 3 && address->starts_with("127.")) return false;
  std::string lowered(*address);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered.size() >= 11 && lowered.starts_with("::ffff:127.")) return false;
  return true;
}

}  // namespace pemrow::i18n
