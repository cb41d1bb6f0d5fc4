/*
 * Checks size_text on both sides of the first unit limits and the one decimal place shown from
 * gigabytes upwards.
 */
#include "app-windows/present/size_text.h"

#include <gtest/gtest.h>

namespace pemrow {
namespace {

TEST(SizeText, Boundaries) {
  EXPECT_EQ(size_text(0), "0 bytes");
  EXPECT_EQ(size_text(1023), "1023 bytes");
  EXPECT_EQ(size_text(1024), "1 KB");
  EXPECT_EQ(size_text(1048575), "1024 KB");
  EXPECT_EQ(size_text(1048576), "1 MB");
  EXPECT_EQ(size_text(3ull << 30), "3.0 GB");
  EXPECT_EQ(size_text(5ull << 40), "5.0 TB");
}

}  // namespace
}  // namespace pemrow
