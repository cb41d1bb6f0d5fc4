#pragma once
// Streams the supervisor's usage statistics only while somebody can see them: while the main
// window or the tray panel exists and the engine is usable.

#include <memory>

#include "core/runtime/task.h"

namespace pemrow {

class Hub;

Task<void> stream_stats(std::shared_ptr<Hub> hub);

inline constexpr const char* stats_target = "/pemrow/stats?interval=2";

}  // namespace pemrow
