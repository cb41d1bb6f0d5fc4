/*
 * Checks the resources records against small JSON texts, without an engine. Replies read straight
 * from text go through read_text, and values already parsed go through read_value; both paths are
 * tested for what they accept and for the exact wording of their errors. The cases centre on the
 * edges: null against missing, wrong number types, repeated keys, arrays in place of objects, and
 * lists with one bad element.
 */
#include <gtest/gtest.h>

#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/prune_options.h"
#include "app-windows/resources/records/pull_records.h"
#include "app-windows/resources/records/resource_container.h"
#include "app-windows/resources/records/resource_enums.h"
#include "core/json/value.h"

namespace pemrow {
namespace {

std::string failure(const pemrow::Error& e) { return e.text.substr(0, e.text.rfind(" at line ")); }

TEST(EngineResources, ListsReadOrFailWhole) {
  auto images = json::read_text<std::vector<ImageSummary>>(
      R"([{}, ["sha256:ab"], {"Id":"sha256:cd","RepoTags":null,"Size":5}, {"RepoTags":["<none>:<none>"]}])");
  ASSERT_TRUE(images);
  // An array fills the members in the order describe lists them, so its first element is the Id.
  EXPECT_EQ((*images)[1].id, "sha256:ab");
  // Null is accepted here because repo_tags is optional; Size is a plain integer and refuses it,
  // as the failures below show.
  EXPECT_FALSE((*images)[2].repo_tags);
  EXPECT_EQ((*images)[2].size, 5);
  // One bad element fails the whole list. A fraction is not rounded, and 9223372036854775808 is
  // one more than the largest 64-bit signed integer.
  const std::pair<const char*, const char*> failures[] = {
      {R"([{"Size":1.5}])", "invalid type: floating point `1.5`, expected i64"},
      {R"([{"Size":9223372036854775808}])", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([{"Size":null}])", "invalid type: null, expected i64"},
      {R"({})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (auto [text, expected] : failures)
    EXPECT_EQ(failure(json::read_text<std::vector<ImageSummary>>(text).error()), expected) << text;
}

TEST(EngineResources, VolumesNetworksAndDisk) {
  EXPECT_FALSE(json::read_text<VolumeList>(R"({"Volumes":null})")->volumes);
  EXPECT_FALSE(json::read_text<VolumeList>("{}")->volumes);
  // A repeated key in a map keeps its last value, here "2", and the undescribed member Warnings is
  // ignored.
  auto volumes = json::read_text<VolumeList>(R"({"Volumes":[{"Name":"v","Labels":{"a":"1","a":"2"}}],"Warnings":null})");
  EXPECT_EQ(volumes->volumes->at(0).labels->at("a"), "2");
  EXPECT_EQ(failure(json::read_text<VolumeList>(R"({"Volumes":[{"Labels":{"a":1}}]})").error()),
            "invalid type: integer `1`, expected a string");

  auto networks = json::read_text<std::vector<Network>>(
      R"([{"Name":"n","IPAM":{"Config":[{"Subnet":null},{"Subnet":"10.0.0.0/24"}]}}])");
  ASSERT_TRUE(networks);
  // The reading leaves a missing driver absent and does not fill in "bridge".
  EXPECT_FALSE(networks->at(0).driver);
  EXPECT_EQ(*networks->at(0).ipam->config->at(1).subnet, "10.0.0.0/24");

  auto empty = json::read_text<DiskReport>("{}");
  EXPECT_EQ(empty->image_usage.total_size, 0);
  EXPECT_FALSE(empty->volumes);
  EXPECT_TRUE(volume_sizes_known(*empty));
  EXPECT_EQ(failure(json::read_text<DiskReport>(R"({"ImageUsage":null})").error()),
            "invalid type: null, expected struct Usage");
  // One measured volume is not enough: the second has no UsageData, so the sizes count as unknown.
  EXPECT_FALSE(volume_sizes_known(*json::read_text<DiskReport>(R"({"Volumes":[{"UsageData":{"Size":1}},{}]})")));
  EXPECT_FALSE(volume_sizes_known(*json::read_text<DiskReport>(R"({"Volumes":[{"UsageData":{"Size":-1}}]})")));
  // Zero is a measured size; only negative ones mean unknown.
  EXPECT_TRUE(volume_sizes_known(*json::read_text<DiskReport>(R"({"Volumes":[{"UsageData":{"Size":0}}]})")));

  EXPECT_FALSE(json::read_text<PemrowInfo>(R"({"Disk":null})")->disk);
  EXPECT_EQ(json::read_text<PemrowInfo>(R"({"Disk":{"Path":"p","Available":3}})")->disk->available, 3);
}

TEST(PullAndPrune, LinesAndReplies) {
  auto line = json::read_text<PullLine>(R"({"status":"Downloading","id":"l1","progressDetail":{}})");
  ASSERT_TRUE(line);
  // An empty progressDetail is present but has no figures, so both levels need a check before use.
  EXPECT_FALSE(line->progress_detail->current);
  EXPECT_FALSE(pull_failure(*line));
  EXPECT_EQ(*pull_failure(*json::read_text<PullLine>(R"({"error":"e","errorDetail":{"message":"m"}})")), "m");
  // A detail without a message falls back to `error`.
  EXPECT_EQ(*pull_failure(*json::read_text<PullLine>(R"({"error":"e","errorDetail":{}})")), "e");
  // Refused in turn: a repeated member, which a record does not allow though a label map does, a
  // fractional count, text that is not JSON, and a second value after the first.
  for (const char* bad : {R"({"status":"a","status":"b"})", R"({"progressDetail":{"current":1.5}})", "not json",
                          R"({"status":"x"} {})"})
    EXPECT_FALSE(json::read_text<PullLine>(bad)) << bad;

  EXPECT_FALSE(json::read_value<PruneResponse>(nlohmann::json::object())->images_deleted);
  // All of these are valid JSON, so the refusal must come from read_value and not from the parser.
  // PruneResponse has four members, so the array of five nulls is one too long.
  for (const char* bad : {R"({"SpaceReclaimed":1.5})", R"({"VolumesDeleted":[1]})", "null", R"([null,null,null,null,null])",
                          R"({"ImagesDeleted":["x"]})"}) {
    auto parsed = json::parse(bad);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(json::read_value<PruneResponse>(*parsed)) << bad;
  }
  // Errors of read_value carry no position, so the text is compared whole.
  EXPECT_EQ(json::read_value<PruneResponse>(*json::parse("null")).error().text,
            "invalid type: null, expected struct PruneResponse");
  EXPECT_EQ(json::read_value<PruneResponse>(*json::parse(R"({"ImagesDeleted":["x"]})")).error().text,
            R"(invalid type: string "x", expected struct ImageDeleteItem)");
}

TEST(ResourceContainer, SkipsWhatDoesNotReadAndTakesVolumesAndNetworks) {
  // Of the first item's mounts, the bind and the volume without a name are dropped, and v1 counts
  // twice. The second item has a number as its Id and does not read. The third gives Networks as
  // an array, which yields no names but keeps the item.
  auto list = *json::parse(R"([
    {"Id":"a","ImageID":"i","Mounts":[{"Type":"volume","Name":"v1"},{"Type":"bind","Name":"b"},{"Type":"volume"},{"Type":"volume","Name":"v1"}],
     "NetworkSettings":{"Networks":{"b":{},"a":{}}}},
    {"Id":5},
    {"Id":"c","NetworkSettings":{"Networks":[]}}])");
  std::vector<ResourceContainer> read;
  for (const auto& element : list)
    if (auto c = ResourceContainer::from_value(element)) read.push_back(std::move(*c));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].image_id, "i");
  EXPECT_EQ(read[0].volumes, (std::vector<std::string>{"v1", "v1"}));
  // The text has b before a; nlohmann::json keeps object keys sorted, so a comes first.
  EXPECT_EQ(read[0].networks, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read[1].id, "c");
  EXPECT_TRUE(read[1].networks.empty());
}

TEST(ResourceEnums, ArgumentsReadFromValues) {
  // Names must match exactly: a hyphen is not taken for the underscore.
  EXPECT_EQ(json::read_value<ResourceFilter>(nlohmann::json("in-use")).error().text,
            "unknown variant `in-use`, expected one of `all`, `in_use`, `unused`, `dangling`");
  EXPECT_EQ(json::read_value<PortsFilter>(nlohmann::json(1)).error().text,
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(json::read_value<PortsFilter>(nlohmann::json("x")).error().text, "unknown variant `x`, expected `all` or `exposed`");
  // Null reads as no choice when the enumeration is wrapped in an optional.
  EXPECT_EQ(*json::read_value<std::optional<ResourceSort>>(nlohmann::json(nullptr)), std::nullopt);
  EXPECT_EQ(json::write_compact(resources::Phase::cancelled), R"("cancelled")");
  // The two elements fill `all` and `until`, and `labels` keeps its default. With three members in
  // the record, the four elements further down are refused.
  auto options = json::read_value<PruneOptions>(*json::parse(R"([true,"24h"])"));
  EXPECT_TRUE(options->all);
  EXPECT_EQ(options->until, "24h");
  EXPECT_EQ(json::read_value<PruneOptions>(*json::parse(R"([true,"",""," "])")).error().text,
            "invalid length 4, expected fewer elements in array");
}

}  // namespace
}  // namespace pemrow
