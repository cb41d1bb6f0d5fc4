/*
 * Reads listing replies from JSON text and checks both the values and the wording of failures. A
 * single bad entry fails the whole reply, so no partly filled Listing comes out.
 */
#include "app-windows/files/records/listing.h"

#include <gtest/gtest.h>

namespace pemrow {
namespace {

// Cuts the position off the error so that the table need not carry it; a text without " at line "
// stays whole, since substr then gets npos.
std::string failure(std::string_view text) {
  auto r = json::read_text<Listing>(text);
  if (r) return "ok";
  return r.error().text.substr(0, r.error().text.rfind(" at line "));
}

TEST(Listing, RepliesReadOrFailWhole) {
  // Entries may be objects or arrays in member order. The third array stops after Mtime, as only
  // LinkTarget has a default. 420 is 0644, and 2147484159 is bit 31 plus 0777.
  auto l = json::read_text<Listing>(
      R"({"Path":"/etc","Entries":[{"Name":"a","Mode":420,"Size":3,"Mtime":"2024-05-01T10:00:00+02:00"},)"
      R"(["b",2147484159,0,null,"/x"],["c",16877,-1,null]],"Truncated":true})");
  ASSERT_TRUE(l) << l.error().text;
  // The offset of +02:00 is taken off: 10:00 becomes 08:00 UTC.
  EXPECT_EQ(json::format_rfc3339(*l->entries[0].mtime), "2024-05-01T08:00:00Z");
  EXPECT_FALSE(l->entries[0].link_target);
  EXPECT_EQ(*l->entries[1].link_target, "/x");
  EXPECT_FALSE(l->entries[2].mtime);
  EXPECT_EQ(l->entries[2].size, -1);
  // 4294967296 is 2^32, the first value that no longer fits the 32-bit mode.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"Path":"/","Entries":[],"Truncated":false})", "ok"},
      {R"({"Path":"/","Entries":[]})", "missing field `Truncated`"},
      {R"({"Path":"/","Entries":null,"Truncated":false})", "invalid type: null, expected a sequence"},
      {R"(["/",[]])", "invalid length 2, expected struct Listing with 3 elements"},
      {R"({"Path":"/","Entries":[["a",1,2]],"Truncated":false})", "invalid length 3, expected struct Entry with 5 elements"},
      {R"({"Path":"/","Entries":[{"Name":"a","Size":1}],"Truncated":false})", "missing field `Mode`"},
      {R"({"Path":"/","Entries":[{"Name":"a","Mode":1,"Size":1,"Mtime":"noon"}],"Truncated":false})",
       "input contains invalid characters"},
      {R"({"Path":"/","Entries":[{"Name":"a","Mode":4294967296,"Size":1}],"Truncated":false})",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (auto [text, expected] : rows) EXPECT_EQ(failure(text), expected) << text;
}

}  // namespace
}  // namespace pemrow
