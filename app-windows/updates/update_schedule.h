#pragma once
// When the updater checks by itself: at once on the first pass after start, then 24 hours after
// the last attempt, while automatic checks are on and nothing else is under way. The scheduler
// sleeps at most 6 hours at a time and wakes early on the wake signal.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app-windows/updates/updates.h"

namespace pemrow::updates {

using Duration = std::chrono::nanoseconds;

inline constexpr Duration check_interval = std::chrono::hours(24);
inline constexpr Duration longest_sleep = std::chrono::hours(6);

// The due time of the next automatic check, or none while there is none to schedule.
std::optional<json::DateTime> next_due(const UpdateStatus& status, const Saved& saved, bool has_feed, bool first,
                                       json::DateTime now);

// What the scheduler waits on. `wait` ends on the wake signal or after `limit` (none: the signal
// only); it answers false only to end the scheduler (tests).
struct ScheduleClock {
  std::function<json::DateTime()> now;
  std::function<Task<bool>(std::optional<Duration> limit)> wait;
};

// The scheduler task: runs `check` (an automatic check) whenever one is due.
Task<void> schedule_update_checks(std::shared_ptr<Updates> updates, ScheduleClock clock,
                                  std::function<Task<void>()> check);

// The clock of the running program: the system clock and the updates' wake signal.
ScheduleClock system_schedule_clock(std::shared_ptr<Updates> updates);

}  // namespace pemrow::updates
