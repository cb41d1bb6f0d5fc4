// A container as the model reads it from the engine's summary: names, ports, times and labels.

#include "app-windows/model/container_model.h"

#include <gtest/gtest.h>

#include "app-windows/model/container_fixtures.h"

namespace pemrow {
namespace {

TEST(ContainerModel, NamesPortsTimesAndLabels) {
  EXPECT_EQ(model(R"({"Id":"abc","Names":["/web"]})").name, "web");
  // Only one leading slash is removed; the second belongs to the name.
  EXPECT_EQ(model(R"({"Id":"abc","Names":["//web"]})").name, "/web");
  EXPECT_EQ(model(R"({"Id":"0123456789abcdef","Names":[]})").name, "0123456789ab");

  // Of these four entries the third repeats the first and the last has no public port, which
  // leaves two that differ only in host address.
  ContainerModel ports = model(R"({"Id":"p","Ports":[
      {"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
      {"PrivatePort":9000,"Type":"tcp"}]})");
  ASSERT_EQ(ports.ports.size(), 2u);
  EXPECT_EQ(ports.ports[0].ip, "0.0.0.0");
  EXPECT_EQ(ports.ports[1].ip, "::");

  // The first text parses but lies before the epoch, the second does not parse; both end as an
  // absent time.
  EXPECT_FALSE(model(R"({"Pemrow":{"StartedAt":"0001-01-01T00:00:00Z"}})").started);
  EXPECT_FALSE(model(R"({"Pemrow":{"StartedAt":"yesterday"}})").started);
  auto started = model(R"({"Pemrow":{"StartedAt":"2024-05-01T10:00:00.123456789+02:00"}})").started;
  ASSERT_TRUE(started);
  // The two-hour offset is folded into UTC, and the nanoseconds survive because only the check in
  // positive_time rounds to seconds.
  EXPECT_EQ(json::format_rfc3339(*started), "2024-05-01T08:00:00.123456789Z");

  ContainerModel labelled = model(R"({"Labels":{"org.opencontainers.image.description":"","com.docker.compose.project":""}})");
  // An empty description is dropped, while an empty project label is kept as an empty string.
  EXPECT_FALSE(labelled.description);
  EXPECT_EQ(labelled.project, "");

  // A state text that is not known reads as unknown, but a missing state takes the record's
  // default, exited.
  EXPECT_EQ(model(R"({"State":"removing"})").state, ContainerState::unknown);
  EXPECT_EQ(model(R"({})").state, ContainerState::exited);

  ContainerModel searched = model(R"({"Id":"ID1","Names":["/web"],"Image":"MyApp:Latest",
      "Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web"},
      "Ports":[{"PrivatePort":80,"PublicPort":8080,"Type":"tcp"}]})");
  // The order is name, service, project, image, id, then public ports, all in lower case.
  EXPECT_EQ(searched.search_text, "web|web|shop|myapp:latest|id1|8080");
}

TEST(ContainerModel, ComposeFileIsTheFirstEntrysFileName) {
  EXPECT_EQ(compose_file_name(R"(C:\src\shop\compose.yaml,C:\src\shop\compose.override.yaml)"), "compose.yaml");
  EXPECT_EQ(compose_file_name("/home/ann/shop/compose.yml"), "compose.yml");
  EXPECT_EQ(compose_file_name(""), "");
  // Nothing follows the last separator here, and only ".." does in the next case, so the entry is
  // returned whole.
  EXPECT_EQ(compose_file_name(R"(C:\)"), R"(C:\)");
  EXPECT_EQ(compose_file_name(R"(C:\src\..)"), R"(C:\src\..)");
}

}  // namespace
}  // namespace pemrow
