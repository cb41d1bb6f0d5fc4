/*
 * Checks the texts shown for ages, durations, rates, counts, times, paths and addresses against
 * rows of inputs and exact results. The formatters take no locale and use the one last given to
 * resolve_locale, so the tests that depend on it set it first, and those that switch it end by
 * setting en-US again. The time tests also depend on the TZ variable, which their fixture pins and
 * restores.
 */
#include "app-windows/i18n/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "app-windows/i18n/catalogue.h"

namespace pemrow::i18n {
namespace {

TEST(FormatAgo, Boundaries) {
  resolve_locale("en-US");
  // Most rows pair the last second of one unit with the first of the next. Months count 30 days
  // and years 365: 5'184'000 s is exactly 60 days, hence 2mo, while 31'535'999 s is one second
  // short of 365 days and still 12mo. A negative age reads as under a minute.
  const std::vector<std::pair<std::int64_t, const char*>> rows = {
      {59, "<1m ago"},         {60, "1m ago"},      {3'599, "59m ago"},      {3'600, "1h ago"},
      {86'399, "23h ago"},     {86'400, "1d ago"},  {5'183'999, "59d ago"},  {5'184'000, "2mo ago"},
      {31'535'999, "12mo ago"}, {31'536'000, "1y ago"}, {-5, "<1m ago"},
  };
  for (auto [s, expected] : rows) EXPECT_EQ(format_ago(s), expected) << s;
}

TEST(FormatDuration, Boundaries) {
  resolve_locale("en-US");
  // From an hour up two units are shown, the second even when it is 0, and the rest is cut off:
  // 90'000 s is 86'400 + 3'600, hence 1d 1h.
  const std::vector<std::pair<std::int64_t, const char*>> rows = {
      {59, "<1m"}, {60, "1m"}, {3'599, "59m"}, {3'600, "1h 0m"}, {3'660, "1h 1m"}, {86'399, "23h 59m"},
      {86'400, "1d 0h"}, {90'000, "1d 1h"},
  };
  for (auto [s, expected] : rows) EXPECT_EQ(format_duration(s), expected) << s;
}

TEST(FormatRate, Boundaries) {
  resolve_locale("en-US");
  // The unit is chosen before rounding, so one byte short of 1 MB prints as 1024 KB/s. The last
  // row stops at 2^64 bytes, which divided by 2^40 gives 16777216 TB.
  const std::vector<std::pair<std::optional<double>, const char*>> rows = {
      {std::nullopt, "\u2014"},     {1'023.9, "0 KB/s"},      {1'024, "1 KB/s"},
      {1'048'575, "1024 KB/s"},     {1'048'576, "1 MB/s"},    {1'610'612'736, "1.5 GB/s"},
      {1.5 * 1099511627776.0, "1.5 TB/s"}, {1e300, "16777216.0 TB/s"},  // saturated, not undefined
  };
  for (auto [rate, expected] : rows) EXPECT_EQ(format_rate(rate), expected) << rate.value_or(-1);
  resolve_locale("de");
  EXPECT_EQ(format_rate(1'610'612'736), "1,5 GB/s");
  resolve_locale("en-US");
}

TEST(CountText, NounsMapToPluralKeys) {
  resolve_locale("en-US");
  EXPECT_EQ(count_text(1, "registry digest"), "1 registry digest");
  EXPECT_EQ(count_text(3, "shared folder"), "3 shared folders");
  // A noun without a plural entry comes back as its key.
  EXPECT_EQ(count_text(2, "gizmo"), "count.gizmo");
  resolve_locale("fr");
  EXPECT_EQ(count_text(0, "container"), "0 conteneur");  // 0 takes the French "one" form
  resolve_locale("en-US");
}

// Pins the zone to New York for each test. TearDown runs even after a failed assertion, so the
// earlier zone comes back for later tests.
class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "America/New_York", 1);
    // The C library picks up a changed TZ here.
    tzset();
    resolve_locale("en-US");
  }
  void TearDown() override {
    // A variable that was absent is removed again, since an empty TZ differs from none.
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

std::chrono::sys_seconds utc(int y, unsigned m, unsigned d, int h, int min) {
  using namespace std::chrono;
  return sys_days(year_month_day{year{y}, month{m}, day{d}}) + hours(h) + minutes(min);
}

TEST_F(FixedZone, TimestampChoosesTimeDateOrYear) {
  auto now = utc(2026, 3, 10, 15, 0);  // 11:00 in New York (daylight time)
  // Same local day: the time of day without seconds (ICU may use a narrow space before "PM").
  std::string same_day = format_timestamp(utc(2026, 3, 10, 17, 4), now);
  EXPECT_TRUE(same_day.starts_with("1:04")) << same_day;
  EXPECT_TRUE(same_day.ends_with("PM")) << same_day;
  // 02:00 UTC on the 10th is still the 9th in New York: another day, same year.
  EXPECT_EQ(format_timestamp(utc(2026, 3, 10, 2, 0), now), "Mar 9");
  // 12:00 UTC is 07:00 in New York, so the local year is still 2025 and the differing year is
  // written out.
  EXPECT_EQ(format_timestamp(utc(2025, 12, 31, 12, 0), now), "Dec 31, 2025");
  resolve_locale("de");
  EXPECT_EQ(format_timestamp(utc(2026, 3, 10, 17, 4), now), "13:04");
  // German changes the month's abbreviation but keeps the order of month, day and year.
  EXPECT_EQ(format_timestamp(utc(2025, 1, 5, 12, 0), now), "Jan. 5, 2025");
  resolve_locale("en-US");
}

TEST_F(FixedZone, LocalDateTimeFollowsThePicture) {
  EXPECT_EQ(format_local_datetime({2026, 1, 5, 13, 4, 5}, "MMM d"), "Jan 5");
  EXPECT_EQ(format_local_datetime({2026, 1, 5, 13, 4, 5}, "MMM d, yyyy"), "Jan 5, 2026");
  EXPECT_EQ(format_local_datetime({2026, 2, 30, 0, 0, 0}, "MMM d"), "");  // not a date
  resolve_locale("ja");
  // Without a picture the time of day is shown. The fields are already local, so 13:04 is not
  // shifted by the zone.
  EXPECT_EQ(format_local_datetime({2026, 1, 5, 13, 4, 5}, std::nullopt), "13:04");
  resolve_locale("en-US");
}

TEST(DisplayPath, ShortensTheProfileFolder) {
  setenv("USERPROFILE", "C:\\Users\\Ann", 1);
  // The folder matches regardless of case, but only up to a separator or the end of the path, so
  // Ann2 is not taken for Ann.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"C:\\Users\\Ann", "~"},         {"c:\\users\\ann\\x", "~\\x"}, {"C:\\Users\\Ann/src", "~/src"},
      {"C:\\Users\\Ann2", "C:\\Users\\Ann2"}, {"D:\\data", "D:\\data"},
  };
  for (auto [path, expected] : rows) EXPECT_EQ(display_path(path), expected) << path;
  // With USERPROFILE gone, the folder comes from HOME.
  unsetenv("USERPROFILE");
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(display_path("/home/ann/src"), "~/src");
  EXPECT_EQ(display_path("/home/annex"), "/home/annex");
}

TEST(IsExposedAddress, LoopbackIsNotExposed) {
  // Only full loopback literals count as not exposed. A missing address, a short form, a zone
  // suffix or a host name such as localhost counts as exposed.
  const std::vector<std::pair<std::optional<std::string_view>, bool>> rows = {
      {std::nullopt, true},     {"", true},           {"::1", false},        {"127.0.0.1", false},
      {"::ffff:127.0.0.1", false}, {"::FFFF:127.0.0.1", false}, {"127", true}, {"::1%1", true},
      {"0.0.0.0", true},        {"::", true},         {"192.168.1.5", true}, {"localhost", true},
  };
  for (auto [address, expected] : rows) EXPECT_EQ(is_exposed_address(address), expected) << address.value_or("(none)");
}

}  // namespace
}  // namespace pemrow::i18n
