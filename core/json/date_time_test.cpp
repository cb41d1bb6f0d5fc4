/*
 * Checks the parser and the formatter together, from input text to its UTC form, and then the
 * texts that the parser must refuse.
 */
#include "core/json/date_time.h"

#include <gtest/gtest.h>

namespace pemrow::json {

// The cases include a tenth fraction digit that is cut, an offset that moves the time into the
// previous year, a leap day, and a time before 1970 whose fraction must still count forwards.
TEST(DateTime, ReadsAnyOffsetIntoUtcAndWritesTheFewestExactFractionDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500Z"},
      {"2024-05-01T10:00:00.000001Z", "2024-05-01T10:00:00.000001Z"},
      {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.1234567891Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01t00:30:00-01:00", "2024-05-01T01:30:00Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"2024-02-29T12:00:00z", "2024-02-29T12:00:00Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
  };
  for (auto [in, out] : cases) {
    auto parsed = parse_rfc3339(in);
    ASSERT_TRUE(parsed) << in;
    EXPECT_EQ(format_rfc3339(*parsed), out);
  }
}

// The texts fail at different checks: 2023 has no 29 February, "+0200" lacks the colon, and the
// years 1 and 9999 are valid dates outside the 64-bit nanosecond range.
TEST(DateTime, RefusesWhatIsNotRfc3339) {
  for (const char* text : {"", "2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z",
                           "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z", "2024-05-01T24:00:00Z",
                           "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00Zx",
                           "yesterday", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"})
    EXPECT_FALSE(parse_rfc3339(text)) << text;
}

}  // namespace pemrow::json
