#pragma once
// What every pipe of one supervisor shares: its data root, the machine, the fault rules file of
// a test run, and what it learnt of the containers' runs.

#include <filesystem>

#include "standin/machine/machine.h"
#include "standin/proxy/container_last_run.h"

namespace pemrow::standin {

struct SupervisorContext {
  std::filesystem::path root;
  std::filesystem::path faults;  // empty: no faults are ever injected
  Machine& machine;
  KnownRuns known_runs;  // what inspects told of each container's current or last run
};

}  // namespace pemrow::standin
