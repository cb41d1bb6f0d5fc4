/*
 * Feeds literal JSON events to the classifier and compares the whole set of flags, so a flag set
 * by mistake fails as surely as one left out. The last checks merge two results as a burst of
 * events does.
 */
#include "app-windows/resources/resource_events.h"

#include <gtest/gtest.h>

namespace pemrow::resources {
namespace {

// `Type` is case-sensitive, and a container event without an action still touches the containers.
// A wrong type of value, a missing `Type` or an array in place of an object touches nothing and
// does not throw.
TEST(ResourceEvents, EachEventTouchesTheListsItChanges) {
  struct Case {
    std::string event;
    TouchedLists touched;
  } cases[] = {
      {R"({"Type":"image","Action":"pull"})", {.images = true, .disk = true}},
      {R"({"Type":"volume","Action":"create"})", {.volumes = true, .disk = true}},
      {R"({"Type":"network","Action":"connect"})", {.networks = true, .containers = true}},
      {R"({"Type":"network","Action":"disconnect"})", {.networks = true, .containers = true}},
      {R"({"Type":"network","Action":"create"})", {.networks = true}},
      {R"({"Type":"container","Action":"exec_start: sh"})", {}},
      {R"({"Type":"container","Action":"create"})", {.containers = true, .disk = true}},
      {R"({"Type":"container","Action":"destroy"})", {.containers = true, .disk = true}},
      {R"({"Type":"container","Action":"start"})", {.containers = true}},
      {R"({"Type":"container"})", {.containers = true}},
      {R"({"Type":"Container","Action":"start"})", {}},
      {R"({"Type":7,"Action":"start"})", {}},
      {R"({"Action":"start"})", {}},
      {R"([1,2])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_resource_event(nlohmann::json::parse(c.event)), c.touched) << c.event;
  TouchedLists merged;
  merged |= classify_resource_event(nlohmann::json::parse(R"({"Type":"image"})"));
  merged |= classify_resource_event(nlohmann::json::parse(R"({"Type":"network","Action":"connect"})"));
  // The image event gives images and disk, the network event networks and containers. Only
  // volumes, the second flag, stays false.
  EXPECT_EQ(merged, (TouchedLists{true, false, true, true, true}));
}

}  // namespace
}  // namespace pemrow::resources
