#pragma once
// A test engine (tests/engine_fixture) with the stand-in supervisor of a data root in front of it,
// started as the program starts it (`pemrow start`): the root's docker pipe reaches the engine.
// Suits a test program that sets it up once for all its cases. Needs `pemrow-supervisor` beside
// the test program.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "platform/child_process.h"
#include "tests/engine_fixture/engine.h"

namespace pemrow::testing {

struct SupervisedEngine {
  std::unique_ptr<Engine> engine;
  std::filesystem::path root;
  std::string docker_pipe;
  platform::ChildProcess supervisor;
  ~SupervisedEngine();  // ends the supervisor, then the engine
};

// The root and the engine's folders go under `dir`; `supervisor_args` are added to the
// supervisor's command line (a faults file, say); `engine_start` is how the engine starts.
Result<std::unique_ptr<SupervisedEngine>> start_supervised_engine(const std::filesystem::path& dir,
                                                                  const std::vector<std::string>& supervisor_args = {},
                                                                  EngineStart engine_start = {});

}  // namespace pemrow::testing
