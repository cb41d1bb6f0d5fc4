// A desktop drop's uri-list gives the local paths it names and nothing else.
#include <gtest/gtest.h>

#include "platform/shell/file_drop_paths.h"

namespace pemrow::shell {
namespace {

// Each case runs the whole path from splitting to decoding, and a failed one doesn't stop those
// after it.
TEST(FileDropPaths, OnlyLocalFileUrisBecomePaths) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  // Encoded shell characters must come out as plain name characters, multi-byte names byte for
  // byte, and a NUL, a cut-off escape or a non-hex one must drop its line.
  const Case cases[] = {
      {"file:///home/u/a.txt\r\nfile:///home/u/b%20c\r\n", {"/home/u/a.txt", "/home/u/b c"}},
      {"FILE://localhost/srv/x", {"/srv/x"}},
      {"# a comment\r\n\r\n  file:///tmp/y  \n", {"/tmp/y"}},
      {"file:///tmp/%24(touch%20pwned)%3B%20x'%22", {"/tmp/$(touch pwned); x'\""}},
      {"file:///tmp/%E6%97%A5", {"/tmp/\xE6\x97\xA5"}},
      {"https://example.com/a\r\nfile://otherhost/etc/passwd\r\nfile:relative\r\n", {}},
      {"file:///tmp/nul%00name\r\nfile:///tmp/bad%4\r\nfile:///tmp/bad%zz", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.list), c.paths) << c.list;
}

}  // namespace
}  // namespace pemrow::shell
