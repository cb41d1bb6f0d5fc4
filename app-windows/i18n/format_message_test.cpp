#include "app-windows/i18n/format_message.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace pemrow::i18n {
namespace {

struct Case {
  const char* format;
  std::vector<FormatArg> args;
  const char* locale;
  const char* expected;
};

TEST(FormatMessage, PlaceholdersPositionsAndConversions) {
  const std::vector<Case> cases = {
      {"%2$@ of %1$lld", {"3", "x"}, "en-US", "x of 3"},
      {"%2$@ of %1$lld", {"3"}, "en-US", " of 3"},  // a missing argument removes its placeholder
      {"%@ and %@", {"a", "b"}, "en-US", "a and b"},
      {"%2$@ %@ %@", {"a", "b"}, "en-US", "b a b"},  // a position leaves the counter alone
      {"%0$@", {"first"}, "en-US", "first"},         // position 0 counts as 1
      {"100%%", {}, "en-US", "100%"},
      {"%1$.1f%%", {12.34}, "en-US", "12.3%"},
      {"%1$.1f%%", {12.34}, "ru", "12,3%"},
      {"%1$.1f GB", {1.26}, "en-US", "1.3 GB"},
      {"%1$.1f GB", {1.26}, "de", "1,3 GB"},
      {"%1$.2f", {3.14159}, "fr", "3,14"},
      {"%1$.2f", {3.14159}, "tr", "3.14"},  // Turkish keeps the point in these texts
      {"%f", {1.5}, "en-US", "1.500000"},   // no precision: six decimals
      {"%.f", {1.5}, "en-US", "1.500000"},  // a precision without digits means six
      {"%1$.0f KB", {1023.9}, "en-US", "1024 KB"},
      {"%lld", {2.9}, "en-US", "2"},  // integer conversions truncate toward zero
      {"%lld", {-2.9}, "en-US", "-2"},
      {"%d", {"12.7e1"}, "en-US", "127"},  // a text argument is read as a number
      {"%d", {"abc"}, "en-US", "0"},       // ... and counts as 0 when it is not one
      {"%lld", {1e300}, "en-US", "9223372036854775807"},
      {"%lld", {-1e300}, "en-US", "-9223372036854775808"},
      {"%lld", {std::nan("")}, "en-US", "0"},
      {"%@", {2.0}, "en-US", "2"},  // a whole float shows no decimal point
      {"%@", {0.1}, "en-US", "0.1"},
      {"%@", {1e21}, "en-US", "1000000000000000000000"},
      {"%s", {std::int64_t{-42}}, "en-US", "-42"},
      {"%.3@", {"kept"}, "en-US", "kept"},  // precision is ignored by text conversions
      {"50%", {}, "en-US", "50%"},          // "%" at the end stands as it is
      {"%q %@", {"a", "b"}, "en-US", "%q b"},  // an unknown conversion still uses a counter step
      {"%1$q %@", {"a", "b"}, "en-US", "%1$q a"},
      {"%.2 done", {"a"}, "en-US", "%.2 done"},  // a precision without a conversion is no placeholder
      {"%#@count@", {std::int64_t{1}}, "en-US", "%#@count@"},  // no variables: written as it stands
      {"%#@count", {"a"}, "en-US", "%#@count"},                // never closed: no placeholder
      {"%.99999999999999999999f", {1.5}, "en-US", "1.500000"},  // an overflowing precision means six
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_message(c.format, c.args, c.locale, nullptr), c.expected) << c.format << " in " << c.locale;
  }
}

TEST(PluralCategory, LocaleRules) {
  struct Row {
    const char* locale;
    double count;
    PluralCategory expected;
  };
  using enum PluralCategory;
  const std::vector<Row> rows = {
      {"en-US", 1, one},  {"en-US", 0, other}, {"en-US", 2.5, other}, {"en-US", 1.5, other}, {"en-US", -1, one},
      {"de", 1, one},     {"es", 1000000, other}, {"tr", 1, one},     {"tr", 2, other},
      {"fr", 0, one},     {"fr", 1, one},      {"fr", 1.5, one},     {"fr", 2, other},      {"fr", 1000000, many},
      {"pt-BR", 0, one},  {"pt-BR", 2000000, many},
      {"ru", 1, one},     {"ru", 3, few},      {"ru", 11, many},     {"ru", 12, many},      {"ru", 21, one},
      {"ru", 22, few},    {"ru", 25, many},    {"ru", 1.5, other},   {"ru", 111, many},
      {"ja", 1, other},   {"ja", 0, other},    {"ko", 1, other},     {"zh-Hans", 1, other},
      {"xx", 1, one},  // an unknown code follows the English rules
  };
  for (const auto& r : rows) {
    EXPECT_EQ(category_name(plural_category(r.locale, r.count)), category_name(r.expected)) << r.locale << " " << r.count;
  }
}

TEST(FormatMessage, PluralVariablesPickTheirFormAndRenderIt) {
  TextMap<PluralVar> vars;
  vars["count"].forms = {{"one", "%lld container"}, {"other", "%lld containers"}};
  auto render = [&](std::vector<FormatArg> args, const char* locale, const char* format = "%#@count@") {
    return format_message(format, args, locale, &vars);
  };
  EXPECT_EQ(render({std::int64_t{1}}, "en-US"), "1 container");
  EXPECT_EQ(render({std::int64_t{0}}, "en-US"), "0 containers");
  EXPECT_EQ(render({2.5}, "en-US"), "2 containers");  // category other, value truncated by %lld
  EXPECT_EQ(render({std::int64_t{0}}, "fr"), "0 container");
  EXPECT_EQ(render({}, "en-US"), " containers");  // a missing count is 0, and its form's argument is gone
  EXPECT_EQ(render({"1"}, "en-US"), "1 container");  // a count given as text is read as a number
  EXPECT_EQ(render({"x"}, "en-US"), "0 containers");  // a text that is no number counts as 0
  // A form missing for the category falls back to "other"; without "other" the text is empty.
  EXPECT_EQ(render({std::int64_t{3}}, "ru"), "3 containers");
  vars["count"].forms = {{"one", "only one"}};
  EXPECT_EQ(render({std::int64_t{3}}, "en-US"), "");
  // A positioned plural variable and further arguments in its forms.
  vars["count"].forms = {{"one", "%2$@ of %1$lld step"}, {"other", "%2$@ of %1$lld steps"}};
  EXPECT_EQ(render({std::int64_t{3}, "2"}, "en-US", "%1$#@count@"), "2 of 3 steps");
  // A variable the entry does not declare stays in the text.
  EXPECT_EQ(render({std::int64_t{3}}, "en-US", "%#@total@ left"), "%#@total@ left");
}

}  // namespace
}  // namespace pemrow::i18n
