/*
 * Checks look-ups by single name and by path against one small document, covering both hits and
 * misses.
 */
#include "core/json/member.h"

#include <gtest/gtest.h>

namespace pemrow::json {
namespace {

TEST(JsonMember, FindsAMemberOnlyInAnObjectAndOnlyWhereEveryStepIs) {
  const nlohmann::json doc = nlohmann::json::parse(R"({"State": {"Health": {"FailingStreak": 3}, "Status": null},
                                                      "Env": ["A=1"], "": "empty name"})");
  ASSERT_NE(member(doc, "State"), nullptr);
  // The outer pointer must be non-null here, since it is dereferenced; the JSON value behind it
  // equals null.
  EXPECT_EQ(*member(member(doc, "State"), "Status"), nullptr) << "a member that holds null is found";
  EXPECT_EQ(*member(doc, ""), "empty name");
  EXPECT_EQ(*member(&doc, {"State", "Health", "FailingStreak"}), 3);
  // Empty braces pick the path overload, so no step is taken and the document itself comes back,
  // not its member named "".
  EXPECT_EQ(member(&doc, {}), &doc);

  EXPECT_EQ(member(doc, "state"), nullptr) << "names are compared exactly";
  EXPECT_EQ(member(nullptr, "State"), nullptr);
  EXPECT_EQ(member(*member(doc, "Env"), "0"), nullptr) << "an array has no members";
  EXPECT_EQ(member(nlohmann::json("State"), "State"), nullptr);
  EXPECT_EQ(member(&doc, {"State", "Status", "Code"}), nullptr) << "a step past null";
  EXPECT_EQ(member(&doc, {"State", "Missing", "FailingStreak"}), nullptr);
}

}  // namespace
}  // namespace pemrow::json
