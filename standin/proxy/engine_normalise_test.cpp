/*
 * Checks the rewriting and routing functions on literal JSON, targets and HTTP heads, with no
 * engine or network involved. Many cases come in pairs: a Podman-style message that must change,
 * and one that is already in Docker's form, or has another shape, that must come out as it went
 * in. Each test builds its own input, so they can run in any order.
 */
#include "standin/proxy/engine_normalise.h"

#include <gtest/gtest.h>

namespace pemrow::standin {
namespace {

// "/volumes/v1x" begins with "/v" as a version would, but its third character is no digit, and
// "/vx/y" fails the same way. The bare "/v1.41" must give "/" and not an empty path.
TEST(EngineNormalise, RoutePathDropsQueryAndApiVersion) {
  EXPECT_EQ(route_path("/v1.41/containers/json?all=1"), "/containers/json");
  EXPECT_EQ(route_path("/containers/json"), "/containers/json");
  EXPECT_EQ(route_path("/v1.41"), "/");
  EXPECT_EQ(route_path("/volumes/v1x"), "/volumes/v1x");
  EXPECT_EQ(route_path("/vx/y"), "/vx/y");
  EXPECT_EQ(query_parameter("/pemrow/stats?interval=2&x=%20y", "interval"), "2");
  EXPECT_EQ(query_parameter("/pemrow/stats?interval=2&x=%20y", "x"), " y");
  EXPECT_EQ(query_parameter("/pemrow/stats", "interval"), std::nullopt);
}

// Covers both branches of each list. The unused image of 40 bytes is the reclaimable part of 140,
// and the exited container's 8 that of 20.
TEST(EngineNormalise, DiskUsageTotalsComeFromTheClassicLists) {
  // The shape Podman 4.3 answers with.
  auto df = nlohmann::json::parse(R"({"LayersSize":0,
    "Images":[{"Containers":1,"Size":100},{"Containers":0,"Size":40}],
    "Containers":[{"State":"running","SizeRw":12},{"State":"exited","SizeRw":8}],
    "Volumes":[{"UsageData":{"Size":5,"RefCount":1}},{"UsageData":{"Size":-1,"RefCount":0}},{"Name":"x"}],
    "BuildCache":[{"Size":3,"InUse":false,"Shared":false},{"Size":2,"InUse":true}]})");
  add_disk_usage_totals(df);
  EXPECT_EQ(df["ImageUsage"], nlohmann::json::parse(R"({"TotalCount":2,"ActiveCount":1,"TotalSize":140,"Reclaimable":40})"));
  EXPECT_EQ(df["ContainerUsage"], nlohmann::json::parse(R"({"TotalCount":2,"ActiveCount":1,"TotalSize":20,"Reclaimable":8})"));
  // The size of -1 counts as 0 and the volume without UsageData adds nothing, so the total stays
  // 5. That 5 belongs to the volume in use, which leaves 0 to reclaim.
  EXPECT_EQ(df["VolumeUsage"], nlohmann::json::parse(R"({"TotalCount":3,"ActiveCount":1,"TotalSize":5,"Reclaimable":0})"));
  // The record of 2 bytes has no "Shared" member, which reads as false; it is active through
  // "InUse". The other 3 bytes are neither used nor shared, so they can be reclaimed.
  EXPECT_EQ(df["BuildCacheUsage"], nlohmann::json::parse(R"({"TotalCount":2,"ActiveCount":1,"TotalSize":5,"Reclaimable":3})"));
  EXPECT_EQ(df["Volumes"].size(), 3u);  // the lists stay as they were

  // A reply that has the totals keeps them; an empty one gets zeros.
  auto docker = nlohmann::json::parse(R"({"ImageUsage":{"TotalCount":9}})");
  add_disk_usage_totals(docker);
  EXPECT_EQ(docker["ImageUsage"]["TotalCount"], 9);
  // An empty object has no lists at all, so the totals must come from the empty fallback list and
  // be zeros, not missing members.
  auto empty = nlohmann::json::object();
  add_disk_usage_totals(empty);
  EXPECT_EQ(empty["BuildCacheUsage"]["TotalCount"], 0);
}

// The four entries are a bare id, one already prefixed, one without "Deleted", and one too short
// to be an id. Only the first may change; a second prefix on the next would stop it matching any
// listed image.
TEST(EngineNormalise, PruneIdsGetTheImageIdPrefix) {
  std::string hex(64, 'a');
  auto reply = nlohmann::json::parse(R"({"ImagesDeleted":[{"Deleted":")" + hex +
                                     R"("},{"Deleted":"sha256:)" + hex + R"("},{"Untagged":"x:1"},{"Deleted":"short"}]})");
  prefix_deleted_image_ids(reply);
  EXPECT_EQ(reply["ImagesDeleted"][0]["Deleted"], "sha256:" + hex);
  EXPECT_EQ(reply["ImagesDeleted"][1]["Deleted"], "sha256:" + hex);
  EXPECT_EQ(reply["ImagesDeleted"][3]["Deleted"], "short");
}

// The first reply holds "no such exec" at the end of its message and is replaced. The others show
// the three ways to nullopt: Docker's capital "No" already there, a status other than 404, and a
// 404 about something else.
TEST(EngineNormalise, MissingExecIsWordedAsDockerWordsIt) {
  auto podman = R"({"cause":"no such exec session","message":"no exec session with ID ab found: no such exec session","response":404})";
  EXPECT_EQ(docker_missing_exec_body(404, podman, "ab"), R"({"message":"No such exec instance: ab"})");
  EXPECT_EQ(docker_missing_exec_body(404, R"({"message":"No such exec instance: ab"})", "ab"), std::nullopt);
  EXPECT_EQ(docker_missing_exec_body(500, podman, "ab"), std::nullopt);
  EXPECT_EQ(docker_missing_exec_body(404, R"({"message":"no such container"})", "ab"), std::nullopt);
}

// Container "a" shows that the settings move with the name and that its other network is
// untouched. The null and missing NetworkSettings must be skipped without being created or
// replaced.
TEST(EngineNormalise, DefaultNetworkTakesTheNameTheNetworkListGives) {
  auto list = nlohmann::json::parse(R"([
    {"Id":"a","NetworkSettings":{"Networks":{"podman":{"IPAddress":"10.88.0.2"},"mine":{}}}},
    {"Id":"b","NetworkSettings":{"Networks":{"podman":{},"bridge":{}}}},
    {"Id":"c","NetworkSettings":null},
    {"Id":"d"}])");
  name_default_network_bridge(list);
  EXPECT_EQ(list[0]["NetworkSettings"]["Networks"], nlohmann::json::parse(R"({"bridge":{"IPAddress":"10.88.0.2"},"mine":{}})"));
  EXPECT_TRUE(list[1]["NetworkSettings"]["Networks"].contains("podman"));  // both named: left alone
  EXPECT_TRUE(list[2]["NetworkSettings"].is_null());
}

// Paths here are given as route_path leaves them, without version or query. The same path with
// another method, or a longer path under DELETE, must give none, so that unrelated requests are
// not rewritten.
TEST(EngineNormalise, RequestsThatNeedAFormAreRecognised) {
  EXPECT_EQ(normalisation_for("GET", "/system/df").kind, Normalisation::disk_usage);
  EXPECT_EQ(normalisation_for("POST", "/images/prune").kind, Normalisation::image_prune);
  auto exec = normalisation_for("GET", "/exec/a%2Fb/json");
  EXPECT_EQ(exec.kind, Normalisation::exec_inspect);
  // The encoded slash must not split the id into two segments, so this fails if decoding is moved
  // ahead of the split.
  EXPECT_EQ(exec.id, "a/b");
  auto logs = normalisation_for("GET", "/containers/abc/logs");
  EXPECT_EQ(logs.kind, Normalisation::logs);
  EXPECT_EQ(logs.id, "abc");
  EXPECT_EQ(normalisation_for("POST", "/containers/abc/logs").kind, Normalisation::none);
  EXPECT_EQ(normalisation_for("GET", "/containers/json").kind, Normalisation::container_list);
  EXPECT_EQ(normalisation_for("GET", "/containers/abc/json").kind, Normalisation::container_inspect);
  auto removal = normalisation_for("DELETE", "/containers/a%20b");
  EXPECT_EQ(removal.kind, Normalisation::container_remove);
  EXPECT_EQ(removal.id, "a b");
  EXPECT_EQ(normalisation_for("DELETE", "/containers/abc/json").kind, Normalisation::none);
  auto restart = normalisation_for("POST", "/containers/abc/restart");
  EXPECT_EQ(restart.kind, Normalisation::container_restart);
  EXPECT_EQ(restart.id, "abc");
}

// "True" and "No" test the lowering of letters and "%20yes" the trimming after decoding.
// "forced=1" makes sure that the whole parameter name is compared, not its beginning.
TEST(EngineNormalise, ForceIsReadAsDockerReadsAFlag) {
  for (const char* target : {"/containers/a?force=1", "/containers/a?v=1&force=true", "/containers/a?force=True", "/containers/a?force=%20yes"}) {
    EXPECT_TRUE(removes_by_force(target)) << target;
  }
  for (const char* target : {"/containers/a", "/containers/a?force=", "/containers/a?force=0", "/containers/a?force=false",
                             "/containers/a?force=No", "/containers/a?force=none", "/containers/a?forced=1"}) {
    EXPECT_FALSE(removes_by_force(target)) << target;
  }
}

// The second limit already has Docker's name and the number 7 is not an object; both must survive
// in place, as the whole array is compared.
TEST(EngineNormalise, UlimitsTakeTheNamesACreateAccepts) {
  auto inspect = nlohmann::json::parse(R"({"HostConfig":{"Ulimits":[{"Name":"RLIMIT_NOFILE","Soft":1,"Hard":2},{"Name":"nproc"},7]}})");
  docker_ulimit_names(inspect);
  EXPECT_EQ(inspect["HostConfig"]["Ulimits"],
            nlohmann::json::parse(R"([{"Name":"nofile","Soft":1,"Hard":2},{"Name":"nproc"},7])"));
}

// Null is treated like a missing member and becomes 10, while 0, 30 and -1 are values the client
// named and stay.
TEST(EngineNormalise, ACreateWithoutStopTimeoutWaitsAsDockerWaits) {
  struct Case {
    const char* body;
    nlohmann::json timeout;
  };
  for (const Case& c : {Case{R"({"Image":"x"})", 10}, Case{R"({"StopTimeout":null})", 10}, Case{R"({"StopTimeout":0})", 0},
                        Case{R"({"StopTimeout":30})", 30}, Case{R"({"StopTimeout":-1})", -1}}) {
    auto body = nlohmann::json::parse(c.body);
    docker_stop_timeout(body);
    EXPECT_EQ(body["StopTimeout"], c.timeout) << c.body;
  }
  // An array has no members to set, and using a string key on it would throw, so the function must
  // return before touching it.
  nlohmann::json not_object = nlohmann::json::array();
  docker_stop_timeout(not_object);
  EXPECT_EQ(not_object, nlohmann::json::array());
}

// The search finds the lower-case "content-type" and keeps that spelling, changing its value only.
// With no headers at all, the new one goes between the start line and the empty line, spelled as
// the caller gave it.
TEST(EngineNormalise, HeaderIsReplacedOnceOrAdded) {
  std::string head = "HTTP/1.1 200 OK\r\nApi-Version: 1.41\r\ncontent-type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(with_header(head, "Content-Type", logs_content_type(false)),
            "HTTP/1.1 200 OK\r\nApi-Version: 1.41\r\ncontent-type: application/vnd.docker.multiplexed-stream\r\n\r\n");
  EXPECT_EQ(with_header("HTTP/1.1 200 OK\r\n\r\n", "Content-Type", "x"), "HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\n");
}

// The first target has no query and gets '?', the second has one and gets '&'. The space in "1 2"
// must be encoded, since a raw one would end the target early and break the request line.
TEST(EngineNormalise, QueryParameterIsAddedToTheTargetOnly) {
  EXPECT_EQ(with_query_parameter("POST /v1.41/containers/a/restart HTTP/1.1\r\nHost: x\r\n\r\n", "t", "10"),
            "POST /v1.41/containers/a/restart?t=10 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(with_query_parameter("POST /containers/a/restart?signal=TERM HTTP/1.1\r\n\r\n", "t", "1 2"),
            "POST /containers/a/restart?signal=TERM&t=1%202 HTTP/1.1\r\n\r\n");
}

// Names match in any letter case, and the spaces around "Upgrade" are trimmed. The last lines
// check that "create" is recognised for POST alone.
TEST(EngineNormalise, HeaderIsFoundByNameInTheHeadersOnly) {
  std::string head = "GET /x?Connection:%20y HTTP/1.1\r\nHost: h\r\nconnection:  Upgrade \r\nUpgrade: tcp\r\n\r\n";
  EXPECT_EQ(header_value(head, "Connection"), "Upgrade");
  EXPECT_EQ(header_value(head, "UPGRADE"), "tcp");
  EXPECT_EQ(header_value(head, "Content-Length"), std::nullopt);
  // The start line is not a header, whatever it holds.
  EXPECT_EQ(header_value("Connection: x\r\nHost: h\r\n\r\n", "Connection"), std::nullopt);
  EXPECT_EQ(normalisation_for("POST", "/containers/create").kind, Normalisation::container_create);
  EXPECT_EQ(normalisation_for("GET", "/containers/create").kind, Normalisation::none);
}

}  // namespace
}  // namespace pemrow::standin
