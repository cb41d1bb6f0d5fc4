#pragma once
// The machine state watch: follows the supervisor's control stream and, while the pipe is absent
// or misbehaves, reads the machine state once through `pemrow` (live and API-ready forced off).

#include <memory>

#include "core/runtime/task.h"

namespace pemrow {

class Hub;

Task<void> watch_control_pipe(std::shared_ptr<Hub> hub);

}  // namespace pemrow
