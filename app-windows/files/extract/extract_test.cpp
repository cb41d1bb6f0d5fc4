/*
 * Checks tar extraction from end to end on real folders. The extraction tests build archive bytes
 * with tar_of; the fixture saves them to a file, extracts into a Downloads folder and lets the
 * test compare the whole tree left there, so a stray partial output shows up as well as a wrong
 * item. A folder beside Downloads holds one known file, which hostile archives aim at and must
 * leave unchanged. The last test needs no fixture and checks the shape of the hidden partial name.
 */
#include "app-windows/files/extract/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app-windows/files/extract/extract_error_text.h"
#include "app-windows/files/extract/tar_fixture.h"
#include "tests/test_env/test_env.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;
using testing::tar_of;
using testing::TarItem;
using Kind = ExtractError::Kind;

// A Downloads folder beside an "outside" folder that no extraction may touch.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(downloads());
    fs::create_directories(outside());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test starts.
    std::ofstream(outside() / "victim") << "keep";
  }
  fs::path downloads() const { return env_.dir() / "Downloads"; }
  fs::path outside() const { return env_.dir() / "outside"; }

  // The archive lies beside Downloads, not in it, so it does not appear in tree(downloads()). Its
  // stream is a temporary, closed and therefore flushed before the archive is read. A second call
  // in the same test overwrites the first archive.
  std::expected<ExtractOutcome, ExtractError> extract(const std::string& archive, bool is_folder,
                                                      const std::string& name = "item") {
    auto path = env_.dir() / "archive.tar";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << archive;
    return extract_tar_archive(path, is_folder, downloads() / name, cancel_);
  }

  // Everything beneath a folder, links shown with their targets.
  static std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator does not descend through links to folders, so a link leading outside stays one
    // line.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      std::string line = it->path().lexically_relative(root).string();
      // Links are tested first because is_directory() follows them and would show a link to a
      // folder as a plain folder.
      if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
      else if (it->is_directory()) line += "/";
      out.push_back(line);
    }
    // Iteration order is unspecified. The sort goes by byte, so capitals come first: "item/README
    // (2)" stands before "item/Readme" in an expected list.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The listing catches added or removed items; the contents check catches an overwrite, which the
  // listing would miss.
  void expect_outside_untouched() {
    EXPECT_EQ(tree(outside()), std::vector<std::string>({"victim"}));
    EXPECT_EQ(contents(outside() / "victim"), "keep");
  }

  pemrow::testing::TestEnv env_;
  // Passed by reference to each extraction, so setting it cancels the ones a test starts
  // afterwards.
  std::atomic<bool> cancel_{false};
};

TEST_F(Extraction, FolderIsWrittenWithLinksCopiesAndTimes) {
  // The archive's top folder takes the destination's name: "top/f" arrives as "item/f". A symbolic
  // link's target is relative to the link's own folder ("../f" from "top/d"), while a hard link
  // names its target by archive path ("top/f"). The name with 150 letters does not fit the
  // 100-byte name field of a tar header, so it covers long names too.
  auto result = extract(tar_of({{.name = "top/", .type = '5'},
                                {.name = "top/f", .data = "hello", .mtime = 1600000000},
                                {.name = "top/d/", .type = '5'},
                                {.name = "top/d/l", .type = '2', .link = "../f"},
                                {.name = "top/h", .type = '1', .link = "top/f"},
                                {.name = "top/dev", .type = '3'},
                                {.name = "top/fifo", .type = '6'},
                                {.name = "top/" + std::string(150, 'n'), .data = "long"},
                                {.name = "top/Readme", .data = "1"},
                                {.name = "top/README", .data = "2"}}),
                        true);
  ASSERT_TRUE(result) << result.error().text;
  // The device and the fifo are the two entries left out. README clashes with Readme once case is
  // ignored, which makes it the one renamed item.
  EXPECT_EQ(result->skipped, 2u);
  EXPECT_EQ(result->renamed, 1u);
  auto item = downloads() / "item";
  EXPECT_EQ(tree(downloads()), std::vector<std::string>({"item/", "item/README (2)", "item/Readme", "item/d/",
                                                         "item/d/l -> ../f", "item/f", "item/h",
                                                         "item/" + std::string(150, 'n')}));
  // Read through the link, which shows that its target resolves inside the finished folder.
  EXPECT_EQ(contents(item / "d/l"), "hello");
  EXPECT_EQ(contents(item / "h"), "hello");
  EXPECT_EQ(contents(item / "README (2)"), "2");
  struct stat f, h;
  ASSERT_EQ(::stat((item / "f").c_str(), &f), 0);
  ASSERT_EQ(::stat((item / "h").c_str(), &h), 0);
  EXPECT_EQ(f.st_mtime, 1600000000);
  // The hard link's entry sets no time of its own here, yet the copy must carry that of the file
  // it was made from.
  EXPECT_EQ(h.st_mtime, 1600000000);
  EXPECT_NE(f.st_ino, h.st_ino);  // a copy, never a hard link to something that may lie outside
}

TEST_F(Extraction, SingleFileTakesItsNameFromTheDestination) {
  // 200000 bytes fill 390 tar blocks of 512 and 320 bytes of another, so the comparison below also
  // proves that the padding after the data stays out of the file.
  auto result = extract(tar_of({{.name = "whatever.txt", .data = std::string(200000, 'x'), .mtime = 1500000000}}),
                        false, "notes.txt");
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(tree(downloads()), std::vector<std::string>({"notes.txt"}));
  EXPECT_EQ(contents(downloads() / "notes.txt"), std::string(200000, 'x'));
  struct stat info;
  ASSERT_EQ(::stat((downloads() / "notes.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1500000000);
}

// The hostile corpus: each archive either fails with a clear error or writes only inside the
// destination; nothing is ever written outside, and no partial output stays behind.
TEST_F(Extraction, HostileArchivesNeverWriteOutside) {
  const std::string out = outside().string();
  struct Case {
    const char* what;
    std::string archive;
    bool is_folder;
    std::optional<Kind> error;              // none: succeeds
    std::vector<std::string> downloads;     // what Downloads holds afterwards
  };
  // The cut leaves the 512-byte header, which promises 5000 bytes, and only the first 1000 bytes
  // of data.
  std::string truncated = tar_of({{.name = "top/a", .data = std::string(5000, 'a')}}, false);
  truncated.resize(512 + 1000);
  std::string bad_checksum = tar_of({{.name = "top/a", .data = "x"}});
  // Changes the name after the header's checksum was computed, so the two no longer agree.
  bad_checksum[0] = 'X';
  // The usual octal size field holds at most 33 bits, so a size of 2^62 needs the base-256 form.
  std::string huge = tar_of({{.name = "top/a", .size_override = 1ull << 62}});
  std::string garbage(3000, '\x7f');
  // An absent error means success, and the last list is then the full content of Downloads. The
  // first component of an entry's name is dropped, so "../victim" becomes "item/victim" and
  // "/etc/x/y" becomes "item/x/y"; a dot-dot further down fails the archive. In a folder an
  // outward link is merely left out, and a later write through its name creates a real folder
  // there, "item/l/". As a single item the same link is an error, because nothing else could be
  // delivered.
  const std::vector<Case> cases = {
      {"dot-dot below the top", tar_of({{.name = "top/a/../../outside/victim", .data = "evil"}}), true,
       Kind::outside_destination, {}},
      {"dot-dot at the top is dropped", tar_of({{.name = "../victim", .data = "x"}, {.name = "../b", .data = "y"}}),
       true, std::nullopt, {"item/", "item/b", "item/victim"}},
      {"absolute names land inside", tar_of({{.name = "/etc/passwd", .data = "x"}, {.name = "/etc/x/y", .data = "y"}}),
       true, std::nullopt, {"item/", "item/passwd", "item/x/", "item/x/y"}},
      {"a link then a write through it",
       tar_of({{.name = "top/l", .type = '2', .link = out}, {.name = "top/l/victim", .data = "evil"}}), true,
       std::nullopt, {"item/", "item/l/", "item/l/victim"}},
      {"a relative link out then a write through it",
       tar_of({{.name = "top/l", .type = '2', .link = "../../outside"}, {.name = "top/l/new", .data = "evil"}}),
       true, std::nullopt, {"item/", "item/l/", "item/l/new"}},
      {"links leading out are left out",
       tar_of({{.name = "top/abs", .type = '2', .link = out + "/victim"},
               {.name = "top/rel", .type = '2', .link = "../../outside/victim"}}),
       true, std::nullopt, {"item/"}},
      {"hard links out are left out",
       tar_of({{.name = "top/h", .type = '1', .link = out + "/victim"},
               {.name = "top/h2", .type = '1', .link = "top/../../outside/victim"}}),
       true, std::nullopt, {"item/"}},
      {"devices are left out", tar_of({{.name = "top/null", .type = '3'}, {.name = "top/disk", .type = '4'}}), true,
       std::nullopt, {"item/"}},
      {"single item: a link", tar_of({{.name = "l", .type = '2', .link = out + "/victim"}}), false,
       Kind::outside_destination, {}},
      {"single item: a device", tar_of({{.name = "null", .type = '3'}}), false, Kind::missing_entry, {}},
      {"single item: no entries", std::string(1024, '\0'), false, Kind::missing_entry, {}},
      {"single item: empty file", "", false, Kind::missing_entry, {}},
      {"folder: no entries", std::string(1024, '\0'), true, std::nullopt, {"item/"}},
      {"truncated data, folder", truncated, true, Kind::malformed, {}},
      {"truncated data, single", truncated, false, Kind::malformed, {}},
      {"bad checksum", bad_checksum, true, Kind::malformed, {}},
      {"huge base-256 size", huge, true, Kind::malformed, {}},
      {"huge base-256 size, single", huge, false, Kind::malformed, {}},
      {"not an archive", garbage, true, Kind::malformed, {}},
      {"long names and links",
       tar_of({{.name = "top/" + std::string(300, 'a'), .type = '2', .link = "../../" + std::string(200, 'b')}}),
       true, std::nullopt, {"item/"}},
  };
  for (const auto& c : cases) {
    // Adds the case's label to a failure message, since the cases share the same assertions.
    SCOPED_TRACE(c.what);
    auto result = extract(c.archive, c.is_folder);
    if (c.error) {
      // Fatal, because error() may be read only when there is no value.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *c.error) << result.error().text;
      EXPECT_FALSE(extract_error_text(result.error()).empty());
    } else {
      ASSERT_TRUE(result) << result.error().text;
    }
    // Checked after failures too: an empty expected list means that no partial output remained.
    EXPECT_EQ(tree(downloads()), c.downloads);
    expect_outside_untouched();
    // The cases share the destination "item", and extraction refuses one that already exists, so
    // Downloads must be empty again.
    fs::remove_all(downloads());
    fs::create_directories(downloads());
  }
}

TEST_F(Extraction, ErrorTextsNameWhatWasRefused) {
  // "top/a/../b" would resolve to "top/b", still inside, but a dot-dot below the top is refused
  // without working that out. The message quotes the name as the archive has it.
  auto refused = extract(tar_of({{.name = "top/a/../b", .data = "x"}}), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(extract_error_text(refused.error()), "Refused top/a/../b: it would land outside the destination");
  auto link = extract(tar_of({{.name = "l", .type = '2', .link = "/etc/passwd"}}), false, "l");
  ASSERT_FALSE(link);
  // For a refused link the text gives the destination path and the link's target, not the entry's
  // name.
  EXPECT_EQ(extract_error_text(link.error()),
            "Refused " + (downloads() / "l").string() + " -> /etc/passwd: it would land outside the destination");
}

TEST_F(Extraction, CancelledExtractionLeavesNothing) {
  // Set before the start, so the flag must be noticed even though it never changes during the run.
  cancel_ = true;
  auto archive = tar_of({{.name = "top/a", .data = std::string(300000, 'a')}});
  for (bool is_folder : {true, false}) {
    auto result = extract(archive, is_folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::cancelled);
    EXPECT_EQ(extract_error_text(result.error()), "Cancelled");
    EXPECT_TRUE(tree(downloads()).empty());
  }
}

TEST_F(Extraction, ADestinationThatAppearedMeanwhileIsNeverReplaced) {
  // Both kinds of destination are occupied, since a folder and a single file are extracted in
  // different modes and each must refuse to replace.
  fs::create_directories(downloads() / "item");
  std::ofstream(downloads() / "item" / "mine") << "mine";
  std::ofstream(downloads() / "file") << "mine";
  auto folder = extract(tar_of({{.name = "top/a", .data = "theirs"}}), true);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, Kind::io);
  auto single = extract(tar_of({{.name = "a", .data = "theirs"}}), false, "file");
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().kind, Kind::io);
  // The full listing also proves that the refused output was removed from beside the destination.
  EXPECT_EQ(tree(downloads()), std::vector<std::string>({"file", "item/", "item/mine"}));
  EXPECT_EQ(contents(downloads() / "file"), "mine");
}

TEST_F(Extraction, ALongLatin1NameDoesNotFailTheFolder) {
  // 200 Latin-1 bytes grow to 600 once each is replaced; the folder still arrives whole.
  const std::string latin1(200, '\xe9');
  auto result = extract(tar_of({{.name = "top/", .type = '5'},
                                {.name = "top/" + latin1 + ".txt", .data = "long"},
                                {.name = "top/ok", .data = "ok"}}),
                        true);
  ASSERT_TRUE(result) << result.error().text;
  auto names = tree(downloads() / "item");
  ASSERT_EQ(names.size(), 2u);
  // Picks the name that is not "ok", so the test does not depend on how the replaced bytes sort.
  const std::string& long_name = names[0] == "ok" ? names[1] : names[0];
  EXPECT_TRUE(long_name.ends_with(".txt")) << long_name;
  // With ".txt" the replaced name would take 604 bytes, so it must have been cut ahead of its
  // extension.
  EXPECT_LE(long_name.size(), 255u);
  EXPECT_EQ(contents(downloads() / "item" / long_name), "long");
}

TEST(PartialPath, StaysWithinOneNameAndIsHidden) {
  // The two full stops, the 36-character uuid and ".partial" take 46 bytes, which leaves 255 - 46
  // = 209 for the name.
  std::string name(240, 'x');
  auto partial = fs::path(partial_path("/d/" + name)).filename().string();
  EXPECT_EQ(partial.size(), 255u);
  EXPECT_EQ(partial.substr(0, 210), "." + std::string(209, 'x'));
  EXPECT_TRUE(partial.ends_with(".partial"));
  std::string wide;
  for (int i = 0; i < 120; ++i) wide += "é";  // two bytes each: never cut inside one
  auto cut = fs::path(partial_path("/d/" + wide)).filename().string();
  EXPECT_LE(cut.size(), 255u);
  // The 209 bytes available would split the 105th character, so the cut falls back to 208 bytes,
  // or 104 whole characters.
  EXPECT_EQ(cut.substr(1, 208), wide.substr(0, 208));
  // A fresh uuid on each call keeps two extractions to one destination from sharing a partial
  // output.
  EXPECT_NE(partial_path("/d/a"), partial_path("/d/a"));
}

}  // namespace
}  // namespace pemrow::files
