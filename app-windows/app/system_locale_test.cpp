/*
 * Checks the conversion of locale values on plain strings, without the environment.
 */
#include "app-windows/app/system_locale.h"

#include <gtest/gtest.h>

namespace pemrow::app {
namespace {

TEST(SystemLocale, CodesetAndModifierAreStripped) {
  EXPECT_EQ(locale_name_from("zh_CN.UTF-8"), "zh-CN");
  EXPECT_EQ(locale_name_from("de_AT.UTF-8@euro"), "de-AT");
  EXPECT_EQ(locale_name_from("pt_BR"), "pt-BR");
  // The codeset is cut before the comparison with "C".
  EXPECT_EQ(locale_name_from("C.UTF-8"), "");
  EXPECT_EQ(locale_name_from("POSIX"), "");
}

}  // namespace
}  // namespace pemrow::app
