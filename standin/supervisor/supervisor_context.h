#pragma once
// What every pipe of one supervisor shares: its data root, the machine, and the fault rules
// file of a test run.

#include <filesystem>

#include "standin/machine/machine.h"

namespace pemrow::standin {

struct SupervisorContext {
  std::filesystem::path root;
  std::filesystem::path faults;  // empty: no faults are ever injected
  Machine& machine;
};

}  // namespace pemrow::standin
