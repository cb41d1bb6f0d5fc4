/*
 * Checks the row builders and their text helpers on small engine lists written as JSON. Each list
 * is read into records, turned into rows together with the usage counts of one stopped container,
 * and compared member by member. The current time is fixed, so the ages are exact. Expected badges
 * and ages are English texts, so the cases also depend on the wording the catalogue gives.
 */
#include "app-windows/resources/resource_rows.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace pemrow::resources {
namespace {

using namespace std::chrono_literals;

// Equals 2023-11-14T22:13:20Z, the creation time of the volume "data" below.
const Clock::time_point now = Clock::time_point(std::chrono::seconds(1'700'000'000));

// A failed read reports its error and yields an empty list; the size assertion in each case then
// stops it before a row is indexed.
template <class T>
std::vector<T> read_list(std::string text) {
  auto read = json::read_text<std::vector<T>>(text);
  EXPECT_TRUE(read) << (read ? "" : read.error().text);
  return read ? *read : std::vector<T>{};
}

// Elements that do not make a container record are left out without a failure, so a mistake in the
// JSON shows up as a missing count.
ResourceUsage usage_of(std::string containers) {
  std::vector<ResourceContainer> records;
  for (const auto& element : nlohmann::json::parse(containers))
    if (auto record = ResourceContainer::from_value(element)) records.push_back(*record);
  return ResourceUsage::of(records);
}

// One container, stopped, that uses image "sha256:used", the volume "data" and the network "web".
const std::string one_container = R"([{"Id":"c1","Names":["/c1"],"Image":"x","ImageID":"sha256:used","State":"exited",
  "Mounts":[{"Type":"volume","Name":"data"},{"Type":"bind","Source":"/x"}],
  "NetworkSettings":{"Networks":{"web":{}}}}])";

// Three images: one with only the placeholder tag, one with three real tags, one with no tag list
// and an id too short to cut.
TEST(ResourceRows, ImagesTitleTagsBadgesAndWhatARemovalTargets) {
  auto rows = image_rows(read_list<ImageSummary>(R"([
    {"Id":"sha256:0123456789abcdef0000","RepoTags":["<none>:<none>"],"Created":1699999000,"Size":999},
    {"Id":"sha256:used","RepoTags":["docker.io/library/busybox:1","docker.io/me/app:2","quay.io/x/y:3"],"Created":1600000000,"Size":150000000000},
    {"Id":"short","RepoTags":null,"Created":1,"Size":0}])"),
                         usage_of(one_container), now);
  ASSERT_EQ(rows.size(), 3u);
  // The whole view is compared as text once, which also catches an added or missing member. This
  // works because the JSON object keeps its keys sorted. The age is 1700000000 - 1699999000 = 1000
  // seconds, or 16 full minutes.
  EXPECT_EQ(rows[0].item.dump(),
            R"({"age":"16m ago","badges":[{"role":null,"text":"Unused"},{"role":null,"text":"Dangling"}],)"
            R"("id":"sha256:0123456789abcdef0000","metric":"999 bytes","more":null,"removable":true,)"
            R"("remove_target":"sha256:0123456789abcdef0000","selected":false,"subtitle":"0123456789ab","subtitle_mono":true,"title":"<none>"})");
  EXPECT_TRUE(rows[0].dangling);
  // The placeholder tag must not become searchable, so just the id remains.
  EXPECT_EQ(rows[0].search_texts, std::vector<std::string>{"sha256:0123456789abcdef0000"});

  EXPECT_EQ(rows[1].item["title"], "busybox:1");
  // Three tags, one of them in the title, leave two.
  EXPECT_EQ(rows[1].item["more"], "+2");
  // The title is shortened but the removal target keeps the registry.
  EXPECT_EQ(rows[1].item["remove_target"], "docker.io/library/busybox:1");
  // Sizes use decimal units: 150000000000 bytes are 150 GB.
  EXPECT_EQ(rows[1].item["metric"], "150 GB");
  EXPECT_EQ(rows[1].item["badges"][0].dump(), R"({"role":"running","text":"In use"})");
  EXPECT_TRUE(rows[1].in_use) << "a stopped container's image is in use";
  // The id, the three tags as given, then the same three shortened; the quay.io tag has nothing to
  // strip and appears twice.
  EXPECT_EQ(rows[1].search_texts,
            (std::vector<std::string>{"sha256:used", "docker.io/library/busybox:1", "docker.io/me/app:2", "quay.io/x/y:3",
                                      "busybox:1", "me/app:2", "quay.io/x/y:3"}));
  EXPECT_EQ(rows[2].item["subtitle"], "short");
}

TEST(ResourceRows, VolumesAnonymousComposeAndAge) {
  // Upper-case digits, to show that either case counts as hex.
  std::string hex64(64, 'A');
  auto rows = volume_rows(read_list<Volume>(R"([
    {"Name":"data","Driver":"local","CreatedAt":"2023-11-14T22:13:20Z"},
    {"Name":")" + hex64 + R"(","Driver":"local","CreatedAt":"not a time"},
    {"Name":")" + hex64.substr(1) + R"(","Driver":"local","CreatedAt":"1970-01-01T00:00:00Z"},
    {"Name":"db","Driver":"local","Labels":{"com.docker.compose.project":"shop","com.docker.volume.anonymous":""}}])"),
                          usage_of(one_container), now);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].item["metric"], "1 container");
  // Created at exactly `now`, so the age is 0 seconds.
  EXPECT_EQ(rows[0].item["age"], "<1m ago");
  EXPECT_EQ(rows[0].created, 1'700'000'000);
  EXPECT_EQ(rows[0].item["badges"].size(), 1u);
  EXPECT_EQ(rows[1].item["badges"][1]["text"], "Anonymous");
  // An unreadable time shows a dash in the view and sorts as 0.
  EXPECT_EQ(rows[1].item["age"], "\u2014");
  EXPECT_EQ(rows[1].created, 0);
  EXPECT_EQ(rows[1].item["metric"], "No containers");
  EXPECT_EQ(rows[2].item["badges"].size(), 1u) << "63 hex digits are a name";
  // This time is readable, but it is the epoch itself, 0 seconds, which counts as unknown.
  EXPECT_EQ(rows[2].item["age"], "\u2014");
  EXPECT_EQ(rows[3].item["subtitle"], "local \u00B7 Compose shop");
  // "db" is no hex name, so the label alone makes it anonymous.
  EXPECT_EQ(rows[3].item["badges"][1]["text"], "Anonymous");
  EXPECT_EQ(rows[3].search_texts, (std::vector<std::string>{"db", "local", "shop"}));
}

// The second network differs from the built-in one by its capital letter and names no driver. The
// third has its subnet in the second configuration entry.
TEST(ResourceRows, NetworksDefaultDriverSubnetAndTheEnginesOwn) {
  auto rows = network_rows(read_list<Network>(R"([
    {"Id":"n1","Name":"bridge","Driver":"bridge"},
    {"Id":"n2","Name":"Bridge"},
    {"Id":"n3","Name":"web","Labels":{"com.docker.compose.project":"shop"},
     "IPAM":{"Config":[{"Gateway":"10.0.0.1"},{"Subnet":"10.89.0.0/24"}]}}])"),
                           usage_of(one_container), now);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].item["removable"]);
  EXPECT_EQ(rows[0].item["badges"][1]["text"], "Default");
  // Only the exact name "bridge" is protected, so this one can be removed and has the usage badge
  // alone.
  EXPECT_TRUE(rows[1].item["removable"]);
  EXPECT_EQ(rows[1].item["badges"].size(), 1u);
  // The JSON gives no driver, so "bridge" is filled in, and the gateway-only entry is skipped.
  EXPECT_EQ(rows[2].item["subtitle"], "bridge \u00B7 Compose shop \u00B7 10.89.0.0/24");
  EXPECT_EQ(rows[2].search_texts, (std::vector<std::string>{"web", "n3", "bridge", "10.89.0.0/24", "shop"}));
  EXPECT_TRUE(rows[2].in_use);
  // Networks are removed by id, not by the name in the title.
  EXPECT_EQ(rows[2].item["remove_target"], "n3");
}

// The near misses matter here: "library/" without the registry, "library/" under another registry,
// and a host that merely begins like the default one all stay whole.
TEST(ResourceRows, ReferenceTexts) {
  EXPECT_EQ(strip_default_registry("docker.io/library/busybox:1"), "busybox:1");
  EXPECT_EQ(strip_default_registry("docker.io/me/app"), "me/app");
  EXPECT_EQ(strip_default_registry("library/busybox"), "library/busybox");
  EXPECT_EQ(strip_default_registry("localhost:5000/library/busybox"), "localhost:5000/library/busybox");
  EXPECT_EQ(strip_default_registry("docker.iox/a"), "docker.iox/a");
  EXPECT_EQ(short_image_id("sha256:0123456789abcdef"), "sha256:0123456789ab");
  // An id without the prefix gains it and, being shorter than 12 characters, is not cut.
  EXPECT_EQ(short_image_id("abc"), "sha256:abc");
}

}  // namespace
}  // namespace pemrow::resources
