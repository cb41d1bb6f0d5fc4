/*
 * Checks the exact-prefix rule. Accepted links go only through is_web_link, so the test opens no
 * browser, while refused texts must also be turned down by shell_open_url.
 */
#include "platform/shell/open_url.h"

#include <gtest/gtest.h>

namespace pemrow::shell {
namespace {

TEST(OpenUrl, OnlyLowerCaseHttpAndHttpsLinksAreOpened) {
  for (const char* link : {"http://", "https://", "https://example.org/a b", "http://127.0.0.1:8080/"}) {
    EXPECT_TRUE(is_web_link(link)) << link;
  }
  for (const char* text : {"", "http:/x", "Https://x", "HTTP://x", "file:///etc/passwd", "mailto:a@b", "/usr/bin/x",
                           " https://x", "javascript:alert(1)", "-https://x"}) {
    EXPECT_FALSE(is_web_link(text)) << text;
    EXPECT_FALSE(shell_open_url(text)) << text;
  }
}

}  // namespace
}  // namespace pemrow::shell
