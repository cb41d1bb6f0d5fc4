#include "app-windows/files/upload/upload_plan.h"

#include <gtest/gtest.h>

namespace pemrow::files {
namespace {

TEST(UploadNames, KeepBothAndSourceNames) {
  EXPECT_EQ(keep_both_name("notes", true, 2), "notes 2");
  EXPECT_EQ(keep_both_name("notes.txt", false, 2), "notes 2.txt");
  EXPECT_EQ(keep_both_name("a.tar.gz", false, 2), "a.tar 2.gz");
  EXPECT_EQ(keep_both_name(".env", false, 2), ".env 2");
  EXPECT_EQ(keep_both_name(".config.json", false, 2), ".config 2.json");
  EXPECT_EQ(keep_both_name("name.", false, 2), "name. 2");
  EXPECT_EQ(keep_both_name("photos.old", true, 3), "photos.old 3");
  EXPECT_EQ(source_name("/home/a/notes.txt"), "notes.txt");
  EXPECT_EQ(source_name("/home/a/docs/"), "docs");
  EXPECT_EQ(source_name("/"), "/");
  EXPECT_EQ(source_name("/x/bad\xff"), "bad\xef\xbf\xbd");
}

std::vector<std::string> names(const std::vector<UploadItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.path + "=" + item.name);
  return out;
}

TEST(UploadPlan, AnswersSplitTheSources) {
  std::vector<UploadSource> sources = {{"/l/docs", true},   {"/l/file-over-folder", false}, {"/l/new.txt", false},
                                       {"/l/keep.txt", false}, {"/l/skip", false},             {"/l/stop", false},
                                       {"/l/nokeep", false},   {"/m/new.txt", false}};
  std::vector<UploadClash> clashes = {{"docs", true, true},     {"file-over-folder", true, false},
                                      {"keep.txt", false, false}, {"skip", false, false},
                                      {"stop", false, false},     {"nokeep", false, false}};
  std::map<std::string, Answer> answers = {{"docs", Answer::replace},     {"file-over-folder", Answer::replace},
                                           {"keep.txt", Answer::keep_both}, {"skip", Answer::skip},
                                           {"stop", Answer::stop},          {"nokeep", Answer::keep_both}};
  auto plan = plan_upload_sources(sources, clashes, answers, {{"keep.txt", "keep 2.txt"}});
  EXPECT_EQ(names(plan.direct), std::vector<std::string>({"/l/docs=docs", "/l/new.txt=new.txt",
                                                          "/l/keep.txt=keep 2.txt", "/m/new.txt=new.txt"}));
  EXPECT_EQ(names(plan.in_place), std::vector<std::string>({"/l/file-over-folder=file-over-folder"}));
}

TEST(UploadPlan, SameNamedSourcesNeverReplaceInPlaceTwice) {
  // A file "x" stands in the container; a local folder x and a local file x are both chosen. The
  // folder replaces the file in place; the second x, a file over a file, is an ordinary overwrite
  // by its own kind, and never a second in-place pass that would lose the kept original.
  std::vector<UploadSource> sources = {{"/a/x", true}, {"/b/x", false}, {"/c/x", true}};
  auto plan = plan_upload_sources(sources, {{"x", false, true}}, {{"x", Answer::replace}}, {});
  EXPECT_EQ(names(plan.in_place), std::vector<std::string>({"/a/x=x"}));
  EXPECT_EQ(names(plan.direct), std::vector<std::string>({"/b/x=x"}));
}

}  // namespace
}  // namespace pemrow::files
