// What a listing says about names, and the texts of a refused send.
#include <gtest/gtest.h>

#include "app-windows/files/upload/container_requests.h"
#include "app-windows/i18n/catalogue.h"

namespace pemrow::files {
namespace {

// The tests below pass kind bits and permission bits in one mode word, as in 0x80000000 | 0755 for
// a folder.
Entry entry(std::string name, std::uint32_t mode) { return Entry{.name = std::move(name), .mode = mode}; }

TEST(KnownEntries, KindsFromTheModeWordAndNamesPastACutListing) {
  // The cut comes after "m", so the listing settles names up to "m" and leaves later ones open.
  // The permission bits differ between the entries and must not affect the kind.
  const Listing cut{.path = "/data",
                    .entries = {entry("a", 0x80000000u | 0755), entry("b", 0x08000000u | 0777), entry("f", 0644),
                                entry("m", 0644)},
                    .truncated = true};
  KnownEntries known = known_entries(cut);
  EXPECT_EQ(known.last, "m");
  struct Case {
    const char* name;
    std::optional<TargetEntry> answer;  // none: only the supervisor can tell
  };
  // "k" sorts before "m" and is not listed, so it is certainly missing. "ma" extends "m", sorts
  // after it and may lie in the part that was cut off, so it has no answer.
  const Case cases[] = {
      {"a", TargetEntry::folder},  {"b", TargetEntry::link},     {"f", TargetEntry::not_folder},
      {"k", TargetEntry::missing}, {"ma", std::nullopt},         {"n", std::nullopt},
      {"", TargetEntry::missing},  {"M", TargetEntry::missing},  // byte order: upper case sorts first
  };
  for (const auto& c : cases) EXPECT_EQ(known_entry(known, c.name), c.answer) << c.name;

  // A whole listing knows every name; an empty cut listing knows none past its (absent) end.
  const Listing whole{.path = "/", .entries = {entry("x", 0)}, .truncated = false};
  // With nothing cut off, absence from the list is proof, even for a name that sorts after the
  // last entry.
  EXPECT_EQ(known_entry(known_entries(whole), "zzz"), TargetEntry::missing);
  EXPECT_FALSE(known_entries(Listing{.path = "/", .entries = {}, .truncated = true}).last);
  // The root already ends in a slash, so the join must not produce "//x".
  EXPECT_EQ(join_container_path("/", "x"), "/x");
  EXPECT_EQ(join_container_path("/data", "x"), "/data/x");
}

TEST(UploadStatusMessage, TextsByStatus) {
  // The expected texts are English, so the locale is fixed before a message is built.
  i18n::resolve_locale("en-US");
  struct Case {
    std::optional<unsigned> status;
    const char* message;
    const char* text;
  };
  // The message "read-only." brings its own full stop and the text still ends its sentence with
  // one. Statuses 404 and 409 carry no warning about partial writes, and 304 shares the general
  // text with 500.
  const Case cases[] = {
      {std::nullopt, "Container Services are not running", "Container Services are not running"},
      {400, "bad archive", "The container refused the upload: bad archive. Anything written before the failure stays in place."},
      {403, "read-only.", "/data is on a read-only filesystem: read-only. Anything written before the failure stays in place."},
      {404, "no such container", "The container or /data does not exist: no such container."},
      {409, "paused", "The container\u2019s filesystem is not available: paused."},
      {304, "", "The upload failed partway: . Anything written before the failure stays in place."},
      {500, "boom", "The upload failed partway: boom. Anything written before the failure stays in place."},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_status_message(c.status, c.message, "/data"), c.text) << c.message;
}

}  // namespace
}  // namespace pemrow::files
