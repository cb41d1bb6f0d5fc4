/*
 * Takes the update state through a real file in a temporary folder: load, save, then a broken
 * file.
 */
#include "app-windows/updates/records/saved.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json/stored_file.h"

namespace pemrow {
namespace {

TEST(Saved, LoadsConvertsToUtcAndSavesBack) {
  char pattern[] = "/tmp/pemrow-updates-XXXXXX";
  // mkdtemp writes the folder's name over the X's, so the pattern must be a writable array.
  std::filesystem::path root = mkdtemp(pattern);
  std::ofstream(root / "updates.json") << R"({"automaticChecks":false,"lastCheck":"2024-05-01T10:00:00+02:00"})";
  Saved s = load_update_state(root);
  EXPECT_FALSE(s.automatic_checks);
  // 10:00 at two hours ahead of UTC is 08:00 UTC.
  EXPECT_EQ(json::format_rfc3339(*s.last_check), "2024-05-01T08:00:00Z");
  EXPECT_FALSE(s.last_attempt);
  ASSERT_TRUE(save_update_state(root, s));
  EXPECT_EQ(json::read_whole_file(root / "updates.json"),
            "{\n  \"automaticChecks\": false,\n  \"lastCheck\": \"2024-05-01T08:00:00Z\",\n  \"lastAttempt\": null\n}");
  std::ofstream(root / "updates.json") << R"({"automaticChecks":false,"lastCheck":"yesterday"})";
  // One bad date discards the whole file: the stored false gives way to the default true.
  EXPECT_TRUE(load_update_state(root).automatic_checks);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pemrow
