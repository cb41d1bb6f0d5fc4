/*
 * Checks how an inspect document is turned back into network and storage settings, and which
 * volumes count as belonging to a removed container alone. The functions take and return plain
 * JSON, so the cases need no engine. Many compare whole documents, which makes a stray key fail as
 * surely as a missing one. When adding cases, mind that nlohmann reads a braced list as an object
 * if every element is a pair starting with a string, and as an array otherwise.
 */
#include <gtest/gtest.h>

#include "core/recreate/mounts.h"
#include "core/recreate/networks.h"

namespace pemrow::recreate {
namespace {

using nlohmann::json;

// A null mode or id leaves its key out of the document altogether. The default id has 20
// characters, so its short form, 0123456789ab, is a different text and both can be tried as
// aliases.
json inspect_on(json networks, json mode = nullptr, json id = "0123456789abcdef0123") {
  json doc = {{"NetworkSettings", {{"Networks", std::move(networks)}}}};
  if (!id.is_null()) doc["Id"] = id;
  if (!mode.is_null()) doc["HostConfig"] = {{"NetworkMode", mode}};
  return doc;
}

TEST(RecreateNetworks, ModesThatCarryNoNetworks) {
  const json nets = {{"web", json::object()}};
  struct Case { json mode; bool carried; };
  // The near misses pin the match down: "container:" counts with nothing after the colon, while
  // "containe" and the capitalised form are ordinary network names.
  for (const auto& c : std::vector<Case>{{"none", false}, {"container:abc", false}, {"container:", false},
                                         {"containe", true}, {"Container:abc", true}, {"host", true}, {"bridge", true}}) {
    EXPECT_EQ(recreate_networks(inspect_on(nets, c.mode)).has_value(), c.carried) << c.mode;
  }
  for (json empty : {json(nullptr), json::array(), json::object()}) {
    EXPECT_FALSE(recreate_networks(inspect_on(empty)).has_value()) << empty;
  }
  EXPECT_FALSE(recreate_networks(json{{"Id", "x"}}).has_value());
}

TEST(RecreateNetworks, AliasesAndEndpointSettings) {
  // In "b" the repeated "web" is kept once, the empty text and the number are skipped, and both
  // forms of the id go; the last alias stays because it is one character longer than the short id.
  // IPAMConfig holds only empty values and is dropped, but a driver option of false counts as
  // content.
  const json networks = {
      {"b", {{"Aliases", {"web", "", "web", 5, "0123456789ab", "0123456789abcdef0123", "0123456789abc"}},
             {"IPAMConfig", {{"IPv4Address", ""}, {"Links", json::array()}}},
             {"Links", json::array()},
             {"DriverOpts", {{"x", false}}},
             {"NetworkID", "not carried"}}},
      {"a", {{"Aliases", {"0123456789ab"}}, {"IPAMConfig", {{"IPv4Address", "10.0.0.5"}, {"IPv6Address", ""}}}}},
      {"c", "not an object"}};
  // The only alias of "a" was the short id, so no Aliases key is left, not even an empty array.
  const json expected = {{"EndpointsConfig",
                          {{"a", {{"IPAMConfig", {{"IPv4Address", "10.0.0.5"}, {"IPv6Address", ""}}}}},
                           {"b", {{"Aliases", {"web", "0123456789abc"}}, {"DriverOpts", {{"x", false}}}}},
                           {"c", json::object()}}}};
  EXPECT_EQ(*recreate_networks(inspect_on(networks)), expected);
  // Without an id no alias is dropped for being one.
  EXPECT_EQ((*recreate_networks(inspect_on({{"n", {{"Aliases", {"0123456789ab"}}}}}, nullptr, nullptr)))
                ["EndpointsConfig"]["n"]["Aliases"],
            json({"0123456789ab"}));
}

TEST(RecreateNetworks, NotesForBodiesANewContainerCannotTake) {
  auto body = [](json endpoints) { return json{{"NetworkingConfig", {{"EndpointsConfig", endpoints}}}}; };
  // Two endpoints are too many even when both are empty objects; the names come back sorted, not
  // as written.
  auto several = networking_config(body({{"b", json::object()}, {"a", json::object()}}));
  ASSERT_TRUE(several);
  EXPECT_EQ(several->kind, NetworkingNote::Kind::several_networks);
  EXPECT_EQ(several->networks, (std::vector<std::string>{"a", "b"}));

  // Links has content too, but one setting is reported, and IPAMConfig is looked up first.
  auto setting = networking_config(body({{"n", {{"Links", {"x"}}, {"IPAMConfig", {{"IPv4Address", "1.2.3.4"}}}}}}));
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->kind, NetworkingNote::Kind::endpoint_setting);
  EXPECT_EQ(setting->networks, std::vector<std::string>{"n"});
  EXPECT_EQ(setting->setting, "IPAMConfig");

  // Aliases do not stand in the way of a new container, and a driver option of null has no
  // content.
  EXPECT_FALSE(networking_config(body({{"n", {{"Aliases", {"web"}}, {"DriverOpts", {{"k", nullptr}}}}}})));
  EXPECT_FALSE(networking_config(body(json::object())));
  EXPECT_FALSE(networking_config(json{{"Image", "x"}}));
}

// With an empty name, the source can stand in as the volume's name, which the appended mounts
// below rely on.
json volume(std::string name, std::string destination, bool rw = true, std::string source = "") {
  return {{"Type", "volume"}, {"Name", name}, {"Source", source}, {"Destination", destination}, {"RW", rw}};
}

TEST(RecreateMounts, ParseBind) {
  struct Case { std::string text; std::optional<std::string> source; std::string destination; };
  // The colon of a drive prefix does not separate, so "C:\data" is a destination alone. In
  // "/data:rw" the second part is read as options, which leaves the volume anonymous.
  for (const auto& c : std::vector<Case>{{"myvol:/data", "myvol", "/data"},
                                         {"C:\\Users\\me\\src:/src:ro", "C:\\Users\\me\\src", "/src"},
                                         {"C:\\data", std::nullopt, "C:\\data"},
                                         {"/data", std::nullopt, "/data"},
                                         {"/data:rw", std::nullopt, "/data"},
                                         {"/srv/www:/usr/share/html:ro,z", "/srv/www", "/usr/share/html"}}) {
    auto parsed = parse_bind(c.text);
    // The parsed parts are views into c.text, which outlives them here; the source is copied to a
    // string so that the optionals compare.
    EXPECT_EQ(parsed.source ? std::optional<std::string>(*parsed.source) : std::nullopt, c.source) << c.text;
    EXPECT_EQ(parsed.destination, c.destination) << c.text;
  }
  EXPECT_EQ(trim_destination("/data//"), "/data");
  EXPECT_EQ(trim_destination("/"), "/");
  EXPECT_EQ(trim_destination("//"), "//");
}

TEST(RecreateMounts, AnonymousBindsTakeTheirVolumeNames) {
  struct Case { json binds; json mounts; json expected; };
  // The written destination is kept, "/data/" with its slash, though it is matched trimmed. A
  // read-only volume adds ":ro", and a written "rw" is dropped. Binds with no volume at their
  // destination, binds with a source and elements that are not texts stay as they are.
  const std::vector<Case> cases = {
      {{"/data"}, {volume("V", "/data")}, {"V:/data"}},
      {{"/data"}, {volume("V", "/data", false)}, {"V:/data:ro"}},
      {{"/data:rw"}, {volume("V", "/data")}, {"V:/data"}},
      {{"/data/"}, {volume("V", "/data")}, {"V:/data/"}},
      {{"/data"}, json::array(), {"/data"}},
      {{"/data"}, {{{"Type", "bind"}, {"Source", "/h"}, {"Destination", "/data"}}}, {"/data"}},
      {{"myvol:/data", 7}, {volume("V", "/data")}, {"myvol:/data", 7}},
  };
  for (const auto& c : cases) {
    json host = {{"Binds", c.binds}, {"VolumesFrom", {"other"}}};
    recreate_mounts(json{{"Mounts", c.mounts}}, host);
    // Comparing the whole configuration also proves that VolumesFrom is gone and that no covered
    // mount was appended.
    EXPECT_EQ(host, (json{{"Binds", c.expected}})) << c.binds << " " << c.mounts;
  }
}

TEST(RecreateMounts, UncoveredMountsAreAppendedOnce) {
  // Of the two volumes at /cache the first wins. /run and /m are covered by the configuration
  // below, and the tmpfs mount yields no bind. A nameless volume is appended if its source is a
  // bare name, but not if it is a path.
  const json inspect = {{"Mounts",
                         {volume("W", "/cache"), volume("X", "/cache"), volume("T", "/run"),
                          {{"Type", "tmpfs"}, {"Destination", "/tmp"}},
                          {{"Type", "bind"}, {"Source", "/home/me"}, {"Destination", "/src"}, {"RW", false}},
                          volume("", "/host", true, "/var/lib/x"), volume("", "/named", true, "bare"),
                          volume("M", "/m")}}};
  // The trailing slashes in "/run/" and "/m/" must not hide that these destinations are covered.
  json host = {{"Tmpfs", {{"/run/", ""}}}, {"Mounts", {{{"Type", "volume"}, {"Target", "/m/"}}, {{"Type", "bind"}, {"Target", "/b"}}}}};
  recreate_mounts(inspect, host);
  EXPECT_EQ(host["Binds"], json({"W:/cache", "/home/me:/src:ro", "bare:/named"}));
  EXPECT_EQ(host["Mounts"][0]["Source"], "M");
  EXPECT_FALSE(host["Mounts"][1].contains("Source"));

  // With nothing to append, no empty Binds array may appear.
  json untouched = {{"PortBindings", json::object()}};
  recreate_mounts(json{{"Mounts", json::array()}}, untouched);
  EXPECT_EQ(untouched, (json{{"PortBindings", json::object()}}));
}

TEST(RecreateMounts, VolumesOnlyTheRemovedContainerGot) {
  // Of these, "shared" is in use by the kept container, "named" and "mnt" are named by the body,
  // and /h is no volume. That leaves anon1, listed once despite its two mounts, and anon2.
  const json removed = {{"Mounts", {volume("anon1", "/a"), volume("shared", "/s"), volume("named", "/n"),
                                    volume("mnt", "/x"), volume("anon1", "/a2"),
                                    {{"Type", "bind"}, {"Source", "/h"}, {"Destination", "/h"}}, volume("anon2", "/b")}}};
  const json kept = {{"Mounts", {volume("shared", "/s")}}};
  const json body = {{"HostConfig", {{"Binds", {"named:/n", "/anon"}}, {"Mounts", {{{"Source", "mnt"}}}}}}};
  EXPECT_EQ(host_config_mounts(removed, kept, body), (std::vector<std::string>{"anon1", "anon2"}));
  EXPECT_TRUE(host_config_mounts(json::object(), kept, body).empty());
}

}  // namespace
}  // namespace pemrow::recreate
