#pragma once
// The container both transfer benchmarks move files through: the stand-in and its engine in the
// benchmark's own folder, and a container that idles until it is removed.

#include <memory>
#include <string>

#include "core/error/error.h"
#include "tests/standin_fixture/standin.h"
#include "tests/test_env/test_env.h"

namespace pemrow::bench {

struct BenchContainer {
  std::unique_ptr<testing::Standin> standin;
  std::string pipe;    // the docker pipe
  std::string socket;  // the pipe's socket, for the peer's curl
  std::string id;
};

// Also points TMPDIR into `env`, so staging files go with the benchmark's folder.
Result<BenchContainer> start_bench_container(testing::TestEnv& env);

}  // namespace pemrow::bench
