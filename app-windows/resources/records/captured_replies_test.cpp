// Replies captured from a real engine (see engine_replies_test.cpp) read into the records, without
// an engine: the shapes a Docker-compatible engine actually sends stay covered in the unit tier.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/resource_container.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

// Opened in binary so that Windows does not translate line endings. A file that cannot be opened
// gives an empty string, which then fails to parse in the test.
std::string captured(const char* name) {
  std::ifstream in(std::string(PEMROW_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads each captured reply into the record type used for it and checks a few counts.
TEST(CapturedReplies, EveryReplyReads) {
  auto containers = json::read_text<std::vector<ContainerSummary>>(captured("containers.json"));
  ASSERT_TRUE(containers) << containers.error().text;
  ASSERT_EQ(containers->size(), 3u);
  std::map<std::string, ContainerState> states;
  // Keyed by name so that the comparison does not depend on the order of the reply.
  for (const auto& c : *containers) states[display_name(c)] = c.state;
  EXPECT_EQ(states, (std::map<std::string, ContainerState>{{"rec-created", ContainerState::created},
                                                             {"rec-exited", ContainerState::exited},
                                                             {"rec-running", ContainerState::running}}));
  // The same capture is parsed again as plain JSON, because ResourceContainer reads one element at
  // a time.
  auto values = json::parse(captured("containers.json"));
  ASSERT_TRUE(values);
  for (const auto& element : *values) EXPECT_TRUE(ResourceContainer::from_value(element));

  EXPECT_TRUE(json::read_text<std::vector<ImageSummary>>(captured("images.json")));
  auto volumes = json::read_text<VolumeList>(captured("volumes.json"));
  ASSERT_TRUE(volumes);
  EXPECT_EQ(volumes->volumes->size(), 1u);
  auto networks = json::read_text<std::vector<Network>>(captured("networks.json"));
  ASSERT_TRUE(networks);
  EXPECT_EQ(networks->size(), 2u);
  EXPECT_TRUE(json::read_text<DiskReport>(captured("system-df.json")));

  std::istringstream events(captured("events.jsonl"));
  int count = 0;
  // Each line is a JSON document of its own.
  for (std::string line; std::getline(events, line); ++count) EXPECT_TRUE(json::parse(line)) << line;
  // Without this an empty capture would pass, since the loop would never run.
  EXPECT_GT(count, 5);
}

}  // namespace
}  // namespace pemrow
