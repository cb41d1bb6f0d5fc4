/*
 * Checks how share lists are read from JSON text: absent members take their defaults, while one
 * bad element fails the whole list.
 */
#include "app-windows/model/records/share.h"

#include <gtest/gtest.h>

namespace pemrow {
namespace {

TEST(Share, StatusListsReadOrFailWhole) {
  EXPECT_TRUE(json::read_text<std::vector<Share>>("[]")->empty());
  auto shares = json::read_text<std::vector<Share>>(
      R"([{"Path":"C:\\src","State":"ok","Sync":null},{"Path":"p"},{"Sync":{"Files":3}},{"sync":{"Files":3}},)"
      R"(["id","p","failed","e",null,null,[1,2,3,"w"],["s",1,2,true,["/web"],"windows"]]])");
  ASSERT_TRUE(shares) << shares.error().text;
  EXPECT_EQ((*shares)[0].path, "C:\\src");
  EXPECT_FALSE((*shares)[0].sync);
  EXPECT_FALSE((*shares)[1].sync);
  EXPECT_EQ((*shares)[2].sync->files, 3u);
  EXPECT_FALSE((*shares)[2].sync->initial_done);
  // Names match by exact case, so the lower-case "sync" is ignored, not read as Sync.
  EXPECT_FALSE((*shares)[3].sync);
  // The fifth element uses arrays, matched by position to the describe table: the third number of
  // [1,2,3,"w"] is conflicts, and members past a short array's end, such as repository, keep their
  // defaults.
  EXPECT_EQ((*shares)[4].writeback.conflicts, 3u);
  EXPECT_EQ(*(*shares)[4].sync->git, "windows");
  EXPECT_FALSE((*shares)[4].sync->repository);
  for (const char* bad : {R"([{}, {"Writeback":null}])", R"([{"Path":null}])", R"([{"Sync":{"Containers":null}}])",
                          R"([{"Writeback":{"Pending":-1}}])", R"({})", R"([{"Path":"a","Path":"b"}])"})
    EXPECT_FALSE(json::read_text<std::vector<Share>>(bad)) << bad;
}

}  // namespace
}  // namespace pemrow
