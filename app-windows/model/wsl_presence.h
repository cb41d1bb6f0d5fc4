#pragma once
// Whether the two WSL programs are installed: one record for the process, probed on demand.

namespace pemrow {

struct WslPresence {
  bool wsl = false;   // `wsl` found
  bool wslc = false;  // `wslc` found
};

// Looks for the two programs now and stores the pair in the presence record.
WslPresence probe_wsl_presence();
// The stored pair; probes once while nothing is stored yet.
WslPresence wsl_presence();

}  // namespace pemrow
