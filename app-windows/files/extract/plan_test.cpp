/*
 * Checks the extraction plan on hand-written entry lists, without an archive or a disk. Most tests
 * turn a short list into records, plan it, and compare the planned names as texts in which a
 * trailing "*" marks a numbered name. They cover path splitting, refusal, unique and shortened
 * names, repeated paths, and links. The skipped count is checked beside the lists where entries
 * are lost, so that a dropped entry cannot go unnoticed.
 */
#include "app-windows/files/extract/plan.h"

#include <gtest/gtest.h>

namespace pemrow::files {
namespace {

using K = NodeKind;

// The position is the size of the list before the push, so entries are numbered from 0 in the
// order written. Expected file positions below rely on this.
std::vector<EntryRecord> records(std::initializer_list<std::tuple<const char*, K, const char*>> items) {
  std::vector<EntryRecord> out;
  for (const auto& [path, kind, link] : items) out.push_back(EntryRecord{out.size(), path, kind, link});
  return out;
}

std::vector<std::string> destinations(const std::vector<PlannedItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.destination + (item.renamed ? "*" : ""));
  return out;
}

TEST(ExtractionPlan, PathComponentsDropTheTopAndRefuseDotDotBelowIt) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(archive_path_components("top/a/./b/"), Parts({"a", "b"}));
  // Only the part in first place may be "..", because it is dropped and replaced by the
  // destination.
  EXPECT_EQ(archive_path_components("../x"), Parts({"x"}));
  // The leading slash makes an empty part, so "etc" is the top that is dropped.
  EXPECT_EQ(archive_path_components("/etc/passwd"), Parts({"passwd"}));
  EXPECT_EQ(archive_path_components("top"), Parts());
  // A backslash does not split a path here; it stays in the component for the name sanitising to
  // deal with.
  EXPECT_EQ(archive_path_components("top/a\\b"), Parts({"a\\b"}));
  EXPECT_FALSE(archive_path_components("top/a/../b"));
  // Refused although nothing follows the "..": the rule looks at each part below the top, not at
  // where the path ends up.
  EXPECT_FALSE(archive_path_components("top/.."));
}

TEST(ExtractionPlan, RefusesDotDotWithTheWholePath) {
  // The good entry before the bad one does not save the plan.
  auto plan = plan_extraction(records({{"top/ok", K::file, ""}, {"top/a/../b", K::file, ""}}));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().path, "top/a/../b");
}

TEST(ExtractionPlan, NamesAreSanitisedAndUniqueWithoutRegardToCase) {
  auto plan = plan_extraction(records({{"top", K::directory, ""},
                                       {"top/Readme", K::file, ""},
                                       {"top/README", K::file, ""},
                                       {"top/a:b", K::file, ""},
                                       {"top/a?b", K::file, ""},
                                       {"other/sub/x.txt", K::file, ""},
                                       {"top/SUB/x.txt", K::file, ""}}));
  ASSERT_TRUE(plan);
  // "other/sub" and "top/SUB" both land under the destination once the first component is dropped.
  // They differ in case, so they are two folders, and the second is numbered.
  EXPECT_EQ(destinations(plan->directories), std::vector<std::string>({"sub", "SUB (2)*"}));
  std::vector<PlannedItem> files;
  for (const auto& [position, item] : plan->files) files.push_back(item);
  // The last file carries no "*": the flag tells about an item's own name, not about a numbered
  // folder above it.
  EXPECT_EQ(destinations(files),
            std::vector<std::string>({"Readme", "README (2)*", "a_b", "a_b (2)*", "sub/x.txt", "SUB (2)/x.txt"}));
  // Numbering a name loses nothing, so it does not count as skipping.
  EXPECT_EQ(plan->skipped, 0u);
}

TEST(ExtractionPlan, EveryPlannedNameFitsInOneFileNameKeepingExtensionAndNumber) {
  // Latin-1 bytes are not UTF-8: each becomes a three-byte replacement character.
  const std::string latin1 = std::string(100, '\xe9');
  // 85 characters of three bytes are exactly 255 bytes, the longest name expected here.
  const std::string replaced = [] {
    std::string out;
    for (int i = 0; i < 85; ++i) out += "\xef\xbf\xbd";
    return out;
  }();
  // With ".data" this makes 255 bytes, so the four bytes of " (2)" have to be taken from the stem:
  // 1 + 245 + 4 + 5 is 255 again.
  const std::string near(250, 'a');
  struct Case {
    std::vector<std::tuple<const char*, K, const char*>> entries;
    std::vector<std::string> files;  // planned names, "*" when renamed
  };
  std::vector<std::string> entry_paths;  // kept alive for the records
  auto path = [&](const std::string& name) { return entry_paths.emplace_back("top/" + name).c_str(); };
  // The records hold bare pointers into these strings. With room reserved, the eight names added
  // in all do not make the vector move them.
  entry_paths.reserve(16);
  const Case cases[] = {
      // 300 bytes of replacement characters: cut on a character boundary, the extension kept.
      {{{path(latin1 + ".txt"), K::file, ""}}, {replaced.substr(0, 249) + ".txt"}},
      // Two near-255-byte names that differ only in case: the second is numbered, still fitting.
      {{{path(near + ".data"), K::file, ""}, {path("A" + near.substr(1) + ".data"), K::file, ""}},
       {near + ".data", "A" + near.substr(0, 245) + " (2).data*"}},
      // Two long names that are the same once cut: the number tells them apart.
      {{{path(std::string(300, 'b') + "1.log"), K::file, ""}, {path(std::string(300, 'b') + "2.log"), K::file, ""}},
       {std::string(251, 'b') + ".log", std::string(247, 'b') + " (2).log*"}},
      // An extension too long to keep is cut with the rest; a cut never leaves a trailing space.
      {{{path("x." + std::string(300, 'e')), K::file, ""}, {path(std::string(254, 'c') + " tail"), K::file, ""}},
       {"x." + std::string(253, 'e'), std::string(254, 'c')}},
  };
  for (const auto& c : cases) {
    std::vector<EntryRecord> list;
    // Positions again follow the list size, so the files come back from the map in the order of
    // the case.
    for (const auto& [entry, kind, link] : c.entries) list.push_back(EntryRecord{list.size(), entry, kind, link});
    auto plan = plan_extraction(list);
    ASSERT_TRUE(plan);
    std::vector<PlannedItem> files;
    for (const auto& [position, item] : plan->files) files.push_back(item);
    EXPECT_EQ(destinations(files), c.files);
    // These files lie directly in the destination, so the whole path is a single name and the
    // limit applies to it.
    for (const auto& item : files) EXPECT_LE(item.destination.size(), 255u) << item.destination;
  }
  // A long folder name holds long file names: each component fits on its own.
  auto nested = plan_extraction(records({{path(latin1 + "/" + latin1), K::file, ""}}));
  ASSERT_TRUE(nested);
  EXPECT_EQ(destinations(nested->directories), std::vector<std::string>({replaced.substr(0, 255)}));
  // 511 bytes in all: the limit holds for each component, not for the joined path.
  EXPECT_EQ(nested->files.begin()->second.destination, replaced.substr(0, 255) + "/" + replaced.substr(0, 255));
}

TEST(ExtractionPlan, DuplicatesAndKindChangesAreCounted) {
  // A file then a folder at one path: one folder. The same file twice: the second's data under the
  // first one's name. Devices and FIFOs are left out.
  auto plan = plan_extraction(records({{"top/d", K::file, ""},
                                       {"top/d", K::directory, ""},
                                       {"top/f", K::file, ""},
                                       {"top/f", K::file, ""},
                                       {"top/dev", K::other, ""},
                                       {"top/d", K::file, ""}}));
  ASSERT_TRUE(plan);
  EXPECT_EQ(destinations(plan->directories), std::vector<std::string>({"d"}));
  ASSERT_EQ(plan->files.size(), 1u);
  // Position 3 is the second "top/f": its data is written under the name the first one got.
  EXPECT_EQ(plan->files.begin()->first, 3u);
  EXPECT_EQ(plan->files.begin()->second.destination, "f");
  // The file "d" that gave way to the folder, the first "f", the device, and the last file "d",
  // which does not replace the folder.
  EXPECT_EQ(plan->skipped, 4u);
}

// Lists both kinds of link next to the files they reach. "f" and "F" differ only in case, so the
// second becomes "F (2)" and the links to it must follow that name.
TEST(ExtractionPlan, LinksResolveOnlyInsideTheDownload) {
  auto plan = plan_extraction(records({{"top/f", K::file, ""},
                                       {"top/F", K::file, ""},
                                       {"top/d/l", K::symlink, "../f"},
                                       {"top/d/l2", K::symlink, "../F"},
                                       {"top/d/self", K::symlink, "."},
                                       {"top/d/up", K::symlink, ".."},
                                       {"top/abs", K::symlink, "/etc/passwd"},
                                       {"top/out", K::symlink, "../../x"},
                                       {"top/loop1", K::symlink, "loop2"},
                                       {"top/loop2", K::symlink, "loop1"},
                                       {"top/h", K::hard_link, "top/f"},
                                       {"top/hh", K::hard_link, "top/h"},
                                       {"top/hout", K::hard_link, "/etc/passwd"},
                                       {"top/hup", K::hard_link, "top/../../etc/passwd"},
                                       {"top/via", K::symlink, "d/l"}}));
  ASSERT_TRUE(plan);
  std::vector<std::string> links;
  for (const auto& link : plan->symlinks)
    links.push_back(link.item.destination + " -> " + link.target + (link.target_is_folder ? " (folder)" : ""));
  // "via" goes through "d/l" but is written as pointing straight at "f". "d/up" reaches the
  // destination root, which counts as a folder.
  EXPECT_EQ(links, std::vector<std::string>({"d/l -> ../f", "d/l2 -> ../F (2)", "d/self -> . (folder)",
                                             "d/up -> .. (folder)", "via -> f"}));
  std::vector<std::string> copies;
  for (const auto& copy : plan->copies) copies.push_back(copy.item.destination + " <- " + copy.source);
  // "hh" names another hard link, yet its copy is made from the file at the end of the chain.
  EXPECT_EQ(copies, std::vector<std::string>({"h <- f", "hh <- f"}));
  EXPECT_EQ(plan->skipped, 6u);  // abs, out, loop1, loop2, hout, hup
}

TEST(ExtractionPlan, AFileUnderALinkTurnsTheLinkIntoAFolder) {
  // An archive that places a link and then writes through it gets a real folder there instead.
  auto plan = plan_extraction(records({{"top/l", K::symlink, "/etc"}, {"top/l/passwd", K::file, ""}}));
  ASSERT_TRUE(plan);
  // The link's target "/etc" is dropped when the folder takes its place, so the file lands in "l"
  // below the destination.
  EXPECT_EQ(destinations(plan->directories), std::vector<std::string>({"l"}));
  ASSERT_EQ(plan->files.size(), 1u);
  EXPECT_EQ(plan->files.begin()->second.destination, "l/passwd");
  EXPECT_TRUE(plan->symlinks.empty());
  // The link is the entry counted; the file below it is planned as usual.
  EXPECT_EQ(plan->skipped, 1u);
}

}  // namespace
}  // namespace pemrow::files
