/*
 * Pins the behaviour of the ignore rules at three levels: whole rule sets against paths, the
 * parsed form of single lines, and the pattern language alone. The tables call is_ignored,
 * parse_rules and glob_match directly, so a failure in the first table with the other two passing
 * points at the walk over ancestors or at the order of rules. A last table holds patterns that are
 * costly for a matcher that backtracks.
 */
#include "core/sync/ignore/ignore.h"

#include <gtest/gtest.h>

namespace pemrow::sync {
namespace {

struct Case {
  std::string rules;
  std::string path;
  bool is_dir;
  bool ignored;
};

// Every case goes through parse_rules and is_ignored, so the last column is the combined result.
// is_dir describes the final component only: "src/node_modules/x.js" is ignored as a file because
// its ancestor is tested as a directory.
TEST(IgnoreRules, PathsUnderRuleSets) {
  std::string defaults(DEFAULT_IGNORE);
  std::vector<Case> cases = {
      {defaults, "node_modules", true, true},
      {defaults, "src/node_modules/x.js", false, true},
      {defaults, "node_modules", false, false},
      {defaults, "src/main.c", false, false},
      // Version-control metadata and temporary files, under any rule set.
      {"", ".GIT/config", false, true},
      {"!.git\n", "a/.git", true, true},
      {"", "a/.Git/b", false, true},
      {"", ".gitignore", false, false},
      {"", "x.git", false, false},
      {"", "x.pemrow-sync~", false, true},
      {"!*\n", "a/b/.f.pemrow-sync~", false, true},
      {"", ".pemrow-sync~", false, true},
      // Last match wins; a negation cannot bring back anything below an ignored directory.
      {"*.log\n!keep.log\n", "a/keep.log", false, false},
      {"*.log\n!keep.log\n", "a/x.log", false, true},
      {"out/\n!out/keep\n", "out/keep", false, true},
      {"/build\n", "build", false, true},
      {"/build\n", "src/build", true, false},
      {"build\n", "src/build", false, true},
      {"build/\n", "build", false, false},
      {"docs/*.txt\n", "docs/a.txt", false, true},
      {"docs/*.txt\n", "docs/sub/a.txt", false, false},
      // Line syntax: escaped trailing space, "\#", comments, lines of "!" or "/" alone, CR LF.
      {"a\\ \n", "a ", false, true},
      {"a \n", "a", false, true},
      {"a \n", "a ", false, false},
      {"\\#x\n", "#x", false, true},
      {"#x\n", "#x", false, false},
      {" #x\n", " #x", false, true},
      {"\\!x\n", "!x", false, true},
      {"!\n/\n", "x", false, false},
      {"*.tmp\r\n", "a.tmp", false, true},
      {"*.tmp\r", "a.tmp", false, true},
      {"é*\n", "éa", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_ignored(parse_rules(c.rules), c.path, c.is_dir), c.ignored)
        << "rules [" << c.rules << "] path " << c.path;
}

TEST(IgnoreRules, ParsedForm) {
  // Six lines give three rules: the comment, the empty line and the line of two spaces are
  // dropped. The first line loses its CR, "!", final "/" and leading "/", in that order, and
  // leaves "a/b" with all three flags set.
  auto rules = parse_rules("!/a/b/\r\n#c\n\n  \n\\!d\nx\\ \\ \n");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0], (IgnoreRule{U"a/b", true, true, true}));
  EXPECT_EQ(rules[1], (IgnoreRule{U"!d", false, false, false}));
  // The last space follows a backslash, so trimming stops at once. The backslashes stay in the
  // pattern, since glob_match is what resolves them.
  EXPECT_EQ(rules[2], (IgnoreRule{U"x\\ \\ ", false, false, false}));
  // The exact size and rule count make any edit of the default text show up here; both numbers
  // must change with it.
  EXPECT_EQ(DEFAULT_IGNORE.size(), 124u);
  EXPECT_EQ(parse_rules(DEFAULT_IGNORE).size(), 12u);
}

TEST(GlobMatch, Language) {
  struct G {
    std::u32string pattern, text;
    bool match;
  };
  std::vector<G> cases = {
      {U"a/**/b", U"a/b", true},      {U"a/**/b", U"a/x/b", true},   {U"a/**/b", U"a/x/y/b", true},
      {U"**/b", U"b", true},          {U"**/b", U"x/b", true},       {U"a/**", U"a/x", true},
      {U"a/**", U"a/x/y", true},      {U"a/**", U"a", false},        {U"**.txt", U"a.txt", true},
      {U"**.txt", U"d/a.txt", false}, {U"x**y", U"xay", true},       {U"x**y", U"xa/y", false},
      {U"*", U"a/b", false},          {U"a*b*c", U"abxbc", true},    {U"?", U"/", false},
      {U"[a-c]x", U"bx", true},       {U"[!a-c]x", U"dx", true},     {U"[!a-c]x", U"bx", false},
      {U"[^a]", U"b", true},          {U"[]]", U"]", true},          {U"[a", U"[a", true},
      {U"[!]]", U"a", true},          {U"[a-]", U"-", true},         {U"[\\]]", U"]", true},
      {U"[/]", U"/", false},          {U"\\*", U"*", true},          {U"\\*", U"a", false},
      {U"a\\", U"a\\", true},         {U"", U"", true},              {U"", U"a", false},
      {U"é?", U"éü", true},
  };
  for (const auto& g : cases)
    EXPECT_EQ(glob_match(g.pattern, g.text), g.match);
}

// Rules that make a backtracking matcher try every way of splitting the name, against names at the
// length limit: each must be decided in a moment, not in years.
TEST(GlobMatch, ManyStarsAgainstLongNames) {
  std::u32string as(255, U'a');
  std::u32string folders;  // "a/a/.../a", 128 folders deep
  // 128 letters and 127 slashes make 255 characters, the same length as the flat name above.
  for (int i = 0; i < 128; ++i) folders += i ? U"/a" : U"a";
  struct G {
    std::u32string pattern, text;
    bool match;
  };
  // Most of these fail only at the final "b", after every star has had many ways to split the
  // name. Nothing measures time here; a slow matcher would show as a test that does not finish.
  std::vector<G> cases = {
      {U"*a*a*a*a*a*a*b", as, false},
      {U"*a*a*a*a*a*a*b", as + U"b", true},
      {U"*a*a*a*a*a*a*a*a*a*a*a*a*", as, true},
      {U"*?*?*?*?*?*?*?*?*?*?*?*?b", as, false},
      {U"**/a/**/a/**/a/**/a/**/a/**/b", folders, false},
      {U"**/a/**/a/**/a/**/a/**/a/**/a", folders, true},
      {U"**/*a*a*/**/*a*a*/**/*a*a*/**/b", folders, false},
      {U"a/**/*a*a*a*a*a*a*/**/b", U"a/" + as + U"/" + as, false},
  };
  for (const auto& g : cases)
    EXPECT_EQ(glob_match(g.pattern, g.text), g.match) << std::string(g.pattern.begin(), g.pattern.end());
}

}  // namespace
}  // namespace pemrow::sync
