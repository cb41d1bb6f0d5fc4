/*
 * Checks percent_encode on kept characters, reserved and control bytes, a two-byte character and
 * empty text.
 */
#include "core/text/percent_encode.h"

#include <gtest/gtest.h>

namespace pemrow::text {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedCharactersAndEscapesEveryOtherByte) {
  EXPECT_EQ(percent_encode(" "), "%20");
  EXPECT_EQ(percent_encode("/"), "%2F");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(percent_encode("a?b=c&d#e%\r\n\x7f"), "a%3Fb%3Dc%26d%23e%25%0D%0A%7F");
  // The explicit length keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(percent_encode(std::string("\0", 1)), "%00");
}

}  // namespace
}  // namespace pemrow::text
