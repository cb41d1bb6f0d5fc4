/*
 * Checks the naming helpers and the split of sources into direct and in-place items on plain
 * values, so no container or local file is needed. The kinds of both sides arrive as flags, and
 * each plan is made from sources, clashes, answers and new names alone. A plan that succeeds is
 * compared list by list, while a refused one must carry the name that two sources would share.
 */
#include "app-windows/files/upload/upload_plan.h"

#include <gtest/gtest.h>

namespace pemrow::files {
namespace {

TEST(UploadNames, KeepBothAndSourceNames) {
  EXPECT_EQ(keep_both_name("notes", true, 2), "notes 2");
  EXPECT_EQ(keep_both_name("notes.txt", false, 2), "notes 2.txt");
  // Only the last extension stays behind the number, so "a.tar.gz" becomes "a.tar 2.gz".
  EXPECT_EQ(keep_both_name("a.tar.gz", false, 2), "a.tar 2.gz");
  EXPECT_EQ(keep_both_name(".env", false, 2), ".env 2");
  EXPECT_EQ(keep_both_name(".config.json", false, 2), ".config 2.json");
  EXPECT_EQ(keep_both_name("name.", false, 2), "name. 2");
  EXPECT_EQ(keep_both_name("photos.old", true, 3), "photos.old 3");
  EXPECT_EQ(source_name("/home/a/notes.txt"), "notes.txt");
  EXPECT_EQ(source_name("/home/a/docs/"), "docs");
  EXPECT_EQ(source_name("/"), "/");
  // The byte ff can't occur in UTF-8, so it comes back as U+FFFD, whose encoding is ef bf bd.
  EXPECT_EQ(source_name("/x/bad\xff"), "bad\xef\xbf\xbd");
}

// Joins path and name so that one comparison checks which source was taken, the name it got and
// its order.
std::vector<std::string> names(const std::vector<UploadItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.path + "=" + item.name);
  return out;
}

TEST(UploadPlan, AnswersSplitTheSources) {
  std::vector<UploadSource> sources = {{"/l/docs", true},   {"/l/file-over-folder", false}, {"/l/new.txt", false},
                                       {"/l/keep.txt", false}, {"/l/skip", false},             {"/l/stop", false},
                                       {"/l/nokeep", false},   {"/m/other.txt", false}};
  std::vector<UploadClash> clashes = {{"docs", true, true},     {"file-over-folder", true, false},
                                      {"keep.txt", false, false}, {"skip", false, false},
                                      {"stop", false, false},     {"nokeep", false, false}};
  std::map<std::string, Answer> answers = {{"docs", Answer::replace},     {"file-over-folder", Answer::replace},
                                           {"keep.txt", Answer::keep_both}, {"skip", Answer::skip},
                                           {"stop", Answer::stop},          {"nokeep", Answer::keep_both}};
  // Key 3 is the index of "/l/keep.txt" in the sources. "nokeep" is also answered with keep_both
  // but has no new name, and it must turn up in neither list.
  auto plan = plan_upload_sources(sources, clashes, answers, {{3, "keep 2.txt"}});
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(names(plan->direct), std::vector<std::string>({"/l/docs=docs", "/l/new.txt=new.txt",
                                                           "/l/keep.txt=keep 2.txt", "/m/other.txt=other.txt"}));
  EXPECT_EQ(names(plan->in_place), std::vector<std::string>({"/l/file-over-folder=file-over-folder"}));
}

TEST(UploadPlan, SameNamedSourcesEachGetTheirOwnNameOrRefuseThePlan) {
  // A file "x" stands in the container; a local folder x and local files x are chosen. Kept beside
  // it, each goes under its own new name. Replaced, or not clashing at all, the folder would keep
  // only one of them (or a second in-place pass would lose the kept original): refused, by name.
  std::vector<UploadSource> sources = {{"/a/x", true}, {"/b/x", false}, {"/c/x", true}};
  auto kept = plan_upload_sources(sources, {{"x", false, true}}, {{"x", Answer::keep_both}},
                                  {{0, "x 2"}, {1, "x 3"}, {2, "x 4"}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(names(kept->direct), std::vector<std::string>({"/a/x=x 2", "/b/x=x 3", "/c/x=x 4"}));
  struct Case {
    std::vector<UploadClash> clashes;
    std::map<std::string, Answer> answers;
  } refused[] = {
      {{{"x", false, true}}, {{"x", Answer::replace}}},
      {{{"x", true, true}}, {{"x", Answer::replace}}},
      {{}, {}},
  };
  // With a file x in place the two folders go in place and the file direct; with a folder x it is
  // the other way round; with no clash all three go direct. The refusal must therefore count names
  // across both lists.
  for (const auto& c : refused) {
    auto plan = plan_upload_sources(sources, c.clashes, c.answers, {});
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "x");
  }
  // Skipping drops all three sources, so no two are left to share a name: the plan succeeds and is
  // empty.
  auto skipped = plan_upload_sources(sources, {{"x", false, true}}, {{"x", Answer::skip}}, {});
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->direct.empty() && skipped->in_place.empty());
}

}  // namespace
}  // namespace pemrow::files
