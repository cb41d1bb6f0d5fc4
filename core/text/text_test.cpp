#include <gtest/gtest.h>

#include "core/text/lossy_utf8.h"
#include "core/text/unicode_space.h"

namespace pemrow::text {
namespace {

TEST(LossyUtf8, ReplacesEachInvalidSequenceByItsLongestValidBeginning) {
  struct Case {
    std::string_view bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                       // truncated: one replacement
      {"\xE2\x82z", "\xEF\xBF\xBDz"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no valid beginning
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(UnicodeSpace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
  EXPECT_EQ(trim_unicode_space("  text\n"), "text");
  EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE3\x80\x80 a b\xE2\x80\xA8\xC2\x85"), "a b");
  EXPECT_EQ(trim_unicode_space(" \t\r\n"), "");
  EXPECT_EQ(trim_unicode_space(""), "");
  // Not white space: the zero-width space and the byte-order mark stay.
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
}

}  // namespace
}  // namespace pemrow::text
