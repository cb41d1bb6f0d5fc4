// The time of a tool call as the interface language writes a time of day with its seconds: what
// the locale's default time format shows on Windows, here ICU's medium time style.
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <ctime>
#include <memory>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/mcp/mcp_view.h"
#include "core/json/date_time.h"

namespace pemrow::mcp {

std::string format_activity_time(std::string_view stamp) {
  auto instant = json::parse_rfc3339(stamp);
  if (!instant) return {};
  // The wall-clock fields of the local zone, milliseconds dropped, formatted as they stand.
  auto whole = std::chrono::floor<std::chrono::seconds>(*instant);
  std::time_t seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  std::time_t fields = timegm(&local);

  std::string_view code = i18n::current_bundle().locale;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(code.data(), code.size()), status);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (!formatter) return {};
  formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
  icu::UnicodeString text;
  formatter->format(static_cast<UDate>(fields) * 1000.0, text);
  if (text.length() < 2) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace pemrow::mcp
