#pragma once
// What every pipe of one supervisor shares: its data root, the machine, the fault rules file of
// a test run, what it learnt of the containers' runs, the mirrored folders, the events it writes
// itself, and the health checks it runs.

#include <filesystem>

#include "standin/events/event_log.h"
#include "standin/health/health_checks.h"
#include "standin/machine/machine.h"
#include "standin/proxy/container_last_run.h"
#include "standin/shares/share_mirrors.h"

namespace pemrow::standin {

struct SupervisorContext {
  std::filesystem::path root;
  std::filesystem::path faults;  // empty: no faults are ever injected
  Machine& machine;
  ShareMirrors& shares;
  EventLog& events;      // the events the stand-in writes itself
  HealthChecks& health;  // the containers' health checks, run by the stand-in
  KnownRuns known_runs;  // what inspects told of each container's current or last run
};

}  // namespace pemrow::standin
