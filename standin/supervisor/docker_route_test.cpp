/*
 * Runs a table of request lines through route_of and compares the route with the expected one.
 * Each row gives the kind, plus the detail and normalisation where that kind carries them.
 * Together the rows cover the supervisor's own endpoints, the network changes and the requests
 * left to the engine, with version prefixes, queries and percent-encoded names mixed in.
 */
#include "standin/supervisor/docker_route.h"

#include <gtest/gtest.h>

#include <vector>

namespace pemrow::standin {
namespace {

using Kind = DockerRoute::Kind;

TEST(DockerRoute, EachRequestLineGoesToOneEndpointOrToTheEngine) {
  struct Case {
    std::string method, target;
    Kind kind;
    std::string detail = {};  // files: the container; network_change: "action network"; engine: the id
    Normalisation normalisation = Normalisation::none;
  };
  // Some rows pin an order or a boundary. DELETE /pemrow/nothing is refused for its method before
  // its path is looked up, so it is not a not_found. /pemrow/sharesx must not pass as
  // /pemrow/shares, and an empty or two-part container id is no files request. In ab%2Fc the
  // encoded slash belongs to the id, which comes out as ab/c.
  const std::vector<Case> cases = {
      {"GET", "/pemrow/info", Kind::info},
      {"GET", "/v1.41/pemrow/info", Kind::info},
      {"POST", "/pemrow/info", Kind::method_not_allowed},
      {"DELETE", "/pemrow/nothing", Kind::method_not_allowed},
      {"GET", "/pemrow/stats?interval=5", Kind::stats},
      {"GET", "/pemrow/shares", Kind::shares},
      {"GET", "/pemrow/shares/%2Fhome%2Fann/conflicts", Kind::shares},
      {"GET", "/pemrow/sharesx", Kind::not_found},
      {"GET", "/pemrow/containers/abc/files?path=/etc&limit=3", Kind::files, "abc"},
      {"GET", "/pemrow/containers/a/b/files", Kind::not_found},
      {"GET", "/pemrow/containers//files", Kind::not_found},
      {"GET", "/pemrow/nothing", Kind::not_found},
      {"POST", "/networks/create", Kind::network_change, "create "},
      {"POST", "/v1.43/networks/prune?filters=x", Kind::network_change, "prune "},
      {"DELETE", "/networks/my%20net", Kind::network_change, "destroy my net"},
      {"POST", "/networks/n1/connect", Kind::network_change, "connect n1"},
      {"POST", "/networks/n1/disconnect", Kind::network_change, "disconnect n1"},
      {"GET", "/networks/n1", Kind::engine},
      {"GET", "/pemrow", Kind::engine},
      {"GET", "/_ping", Kind::engine},
      {"GET", "/containers/json?all=1", Kind::engine, "", Normalisation::container_list},
      {"POST", "/containers/create?name=web", Kind::engine, "", Normalisation::container_create},
      {"DELETE", "/containers/abc?force=1", Kind::engine, "abc", Normalisation::container_remove},
      {"POST", "/containers/abc/restart", Kind::engine, "abc", Normalisation::container_restart},
      {"GET", "/v1.43/containers/ab%2Fc/logs?follow=1", Kind::engine, "ab/c", Normalisation::logs},
      {"GET", "/containers/abc/stats", Kind::engine, "abc", Normalisation::container_stats},
      {"GET", "/exec/e1/json", Kind::engine, "e1", Normalisation::exec_inspect},
      {"GET", "/system/df", Kind::engine, "", Normalisation::disk_usage},
      {"POST", "/images/prune", Kind::engine, "", Normalisation::image_prune},
      {"GET", "/events?since=1", Kind::engine, "", Normalisation::events},
  };
  for (const auto& c : cases) {
    DockerRoute route = route_of({c.method, c.target});
    EXPECT_EQ(route.kind, c.kind) << c.method << " " << c.target;
    // Only the fields that go with the expected kind are compared; the remaining kinds carry
    // nothing beyond the kind itself.
    switch (c.kind) {
      case Kind::files: EXPECT_EQ(route.container, c.detail) << c.target; break;
      // The action and network are joined by a space, so create and prune, which name no network,
      // are expected with a trailing space.
      case Kind::network_change: EXPECT_EQ(route.network_action + " " + route.network, c.detail) << c.target; break;
      case Kind::engine:
        EXPECT_EQ(route.engine.kind, c.normalisation) << c.method << " " << c.target;
        EXPECT_EQ(route.engine.id, c.detail) << c.target;
        break;
      default: break;
    }
  }
}

}  // namespace
}  // namespace pemrow::standin
