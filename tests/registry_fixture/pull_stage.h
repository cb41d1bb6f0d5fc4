#pragma once
// What the pull tests run against: a loopback registry holding a busybox image, a throttled relay
// in front of it, and the stand-in supervisor, whose engine may pull from both over plain HTTP. A
// test fixture derives from it beside ::testing::Test and starts it in its SetUp; the members drop
// in the reverse order, the stand-in before the registry it pulled from.

#include <memory>
#include <string>

#include "core/error/error.h"
#include "tests/registry_fixture/registry.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/test_env.h"

namespace pemrow::testing {

struct PullStage {
  // Starts the registry with busybox pushed as `registry->host()/repo:1`, the relay, and the
  // stand-in in `env`.
  Status start_pull_stage(const std::string& repo);

  TestEnv env;
  std::unique_ptr<LoopbackRegistry> registry;
  std::unique_ptr<ThrottledRelay> relay;
  std::unique_ptr<Standin> standin;
};

}  // namespace pemrow::testing
