/*
 * Turns a byte count into short translated text by picking a decimal unit, dividing, and choosing
 * a format by magnitude. The usage form reuses it from 1,000 up.
 */
#include "app-windows/resources/disk_size_text.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"

namespace pemrow::resources {

std::string format_disk_size(bool present, std::int64_t bytes) {
  if (!present) return "\u2014";
  double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
  const char* unit;
  double divisor;
  // The unit comes from the unrounded byte count, so 999,999 stays in KB as 999.999 and reads
  // "1000 KB", while 1,000,000 becomes 1.0 MB.
  if (bytes >= 1'000'000'000'000) {
    unit = "units.TB", divisor = 1e12;
  } else if (bytes > 999'999'999) {
    unit = "units.GB", divisor = 1e9;
  } else if (bytes > 999'999) {
    unit = "units.MB", divisor = 1e6;
  } else if (bytes >= 1000) {
    unit = "units.KB", divisor = 1e3;
  } else {
    return i18n::translate_with_args("units.bytes", {value});
  }
  double x = value / divisor;
  return i18n::translate_with_args(x < 100 ? "units.diskDecimal" : "units.diskInteger", {x, i18n::translate(unit)});
}

std::string format_usage_size(std::int64_t bytes) {
  if (bytes >= 1000) return format_disk_size(true, bytes);
  return i18n::translate_with_args("resources.diskPresenter.b", {std::to_string(std::max<std::int64_t>(bytes, 0))});
}

}  // namespace pemrow::resources
