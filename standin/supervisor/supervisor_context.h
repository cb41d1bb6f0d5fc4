#pragma once
// What every pipe of one supervisor shares: its data root, the machine, the fault rules file of
// a test run, what it learnt of the containers' runs, and the mirrored folders.

#include <filesystem>

#include "standin/machine/machine.h"
#include "standin/proxy/container_last_run.h"
#include "standin/shares/share_mirrors.h"

namespace pemrow::standin {

struct SupervisorContext {
  std::filesystem::path root;
  std::filesystem::path faults;  // empty: no faults are ever injected
  Machine& machine;
  ShareMirrors& shares;
  KnownRuns known_runs;  // what inspects told of each container's current or last run
};

}  // namespace pemrow::standin
