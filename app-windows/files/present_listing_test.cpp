/*
 * Feeds hand-built entries to present_file_row and present_listing and compares the resulting
 * texts, flags, order and paths exactly. One test walks a table of mode words, the next takes a
 * whole listing through sorting, crumbs and the note of a cut, and the last covers the path
 * helpers at trailing slashes and the root. The current time is handed in as an argument, so no
 * expectation hangs on the clock.
 */
#include "app-windows/files/present_listing.h"

#include <gtest/gtest.h>

namespace pemrow::files {
namespace {

using namespace std::chrono;

// The type and special bits sit far above the nine permission bits, not where st_mode keeps them:
// a folder of mode 0755 is bit 31 plus 493, or 2147484141.
constexpr std::uint32_t dir = 1u << 31, link = 1u << 27, device = 1u << 26, char_device = 1u << 21,
                        setuid = 1u << 23, sticky = 1u << 20, pipe = 1u << 25;

// Leaves mtime empty, which is why rows made from it show a dash as their time.
Entry entry(std::string name, std::uint32_t mode, std::int64_t size = 0, std::optional<std::string> target = {}) {
  return Entry{.name = std::move(name), .mode = mode, .size = size, .mtime = std::nullopt, .link_target = target};
}

TEST(ListingPresentation, ModeTextsKindsAndSizes) {
  struct Case {
    std::uint32_t mode;
    const char* mode_text;
    FileKind kind;
    bool sized;
  };
  // A special bit takes the place of an execute letter: lower case when that execute bit is set,
  // upper case when it is not, so setuid with 0755 gives "rws" and with 0644 "rwS". A device
  // without the char_device bit reads as a block device, "b".
  const Case cases[] = {
      {dir | 0755, "drwxr-xr-x", FileKind::directory, false},
      {setuid | 0755, "-rwsr-xr-x", FileKind::file, true},
      {setuid | 0644, "-rwSr--r--", FileKind::file, true},
      {dir | sticky | 0777, "drwxrwxrwt", FileKind::directory, false},
      {dir | sticky | 0776, "drwxrwxrwT", FileKind::directory, false},
      {link | 0777, "lrwxrwxrwx", FileKind::symlink, false},
      {device | char_device | 0666, "crw-rw-rw-", FileKind::device, false},
      {device | 0660, "brw-rw----", FileKind::device, false},
      {pipe | 0600, "prw-------", FileKind::pipe, false},
      {(1u << 22) | 0750, "-rwxr-s---", FileKind::file, true},
  };
  auto now = sys_seconds(seconds(1700000000));
  for (const auto& c : cases) {
    // Size 42 and target "t" go into every case, so the row itself must drop the size of folders,
    // links, devices and pipes, and the target of whatever is no link.
    auto row = present_file_row(entry("x", c.mode, 42, "t"), "/", now);
    EXPECT_EQ(row.modeText, c.mode_text);
    EXPECT_EQ(row.kind, c.kind) << c.mode_text;
    EXPECT_EQ(row.sizeText, c.sized ? "42 bytes" : "\u2014") << c.mode_text;
    EXPECT_EQ(row.linkTarget.has_value(), c.kind == FileKind::symlink);
    EXPECT_EQ(row.downloadable, c.kind != FileKind::device && c.kind != FileKind::pipe);
    EXPECT_EQ(row.modified, "\u2014");
  }
  EXPECT_EQ(size_text(999), "999 bytes");
  EXPECT_EQ(size_text(1000), "1.0 KB");
  EXPECT_EQ(size_text(123456789), "123 MB");
  EXPECT_EQ(size_text(-5), "0 bytes");
  EXPECT_EQ(size_text(1'500'000'000'000), "1.5 TB");
}

TEST(ListingPresentation, RowsCrumbsPathsAndNotes) {
  Listing listing{.path = "/usr/local/",
                  .entries = {entry("b", 0644), entry("Z", 0644), entry("lib", dir | 0755), entry("a", link | 0777, 0, "/x"),
                              entry("bad\xEF\xBF\xBD", dir | 0755), entry("B", dir | 0755)},
                  .truncated = true};
  auto view = present_listing(listing, sys_seconds(seconds(1700000000)));
  std::vector<std::string> names;
  for (const auto& row : view.rows) names.push_back(row.name);
  // Folders come first, and within each group names sort by bytes: "Z" stands before "a", and the
  // link "a" sorts among the files.
  EXPECT_EQ(names, std::vector<std::string>({"B", "bad\xEF\xBF\xBD", "lib", "Z", "a", "b"}));
  EXPECT_EQ(view.rows[2].path, "/usr/local/lib");
  EXPECT_TRUE(view.rows[2].openable);
  EXPECT_TRUE(view.rows[4].followable);
  // A name holding the replacement character U+FFFD gets a note and can be neither opened nor
  // downloaded, though its mode says folder.
  EXPECT_FALSE(view.rows[1].openable);
  EXPECT_FALSE(view.rows[1].downloadable);
  EXPECT_TRUE(view.rows[1].note);
  // The number is the limit the tab asks for, not the six entries given here.
  EXPECT_EQ(view.note, "Showing the first 2000 entries");
  ASSERT_EQ(view.crumbs.size(), 3u);
  EXPECT_EQ(view.crumbs[0].path, "/");
  EXPECT_EQ(view.crumbs[1].title, "usr");
  // The trailing slash of "/usr/local/" must add no fourth crumb and must not show up in this
  // path.
  EXPECT_EQ(view.crumbs[2].path, "/usr/local");
  // Joining adds a slash after "/data" but not after "/", which would give "//n".
  EXPECT_EQ(present_file_row(entry("n", 0), "/data", {}).path, "/data/n");
  EXPECT_EQ(present_file_row(entry("n", 0), "/", {}).path, "/n");
  auto root = present_listing(Listing{.path = "/"}, {});
  EXPECT_EQ(root.crumbs.size(), 1u);
  EXPECT_FALSE(root.note);
  // Pins the member order and that empty optionals are written as null, not left out.
  EXPECT_EQ(json::write_compact(present_file_row(entry("n", 0), "/", {})),
            R"({"name":"n","kind":"file","sizeText":"0 bytes","modified":"—","modeText":"----------",)"
            R"("linkTarget":null,"path":"/n","openable":false,"followable":false,"downloadable":true,"note":null})");
}

TEST(ListingPresentation, BaseNameAndParent) {
  EXPECT_EQ(base_name("/a/b/"), "b");
  EXPECT_EQ(base_name("/"), "/");
  EXPECT_EQ(parent_path("/a/b/"), "/a");
  EXPECT_EQ(parent_path("/a"), "/");
  EXPECT_EQ(parent_path("/"), "/");
}

}  // namespace
}  // namespace pemrow::files
