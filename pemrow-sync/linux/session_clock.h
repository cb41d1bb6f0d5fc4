#pragma once
// The session's time, read by the rules that wait: a file still being written, the rescan of
// folders without a watch. The program runs on the steady clock. A test can hand the agent a clock
// that moves only when the test moves it, so that no case depends on how fast the machine is.

#include <functional>
#include <string>

#include "core/error/error.h"
#include "pemrow-sync/batch/pending_writes.h"

namespace pemrow::sync {

using SessionClock = std::function<MonoTime()>;

SessionClock steady_session_clock();
// A clock standing at zero that moves forward by the steps written to the named pipe: each step is
// 8 bytes, a count of nanoseconds in the machine's byte order. Steps are taken whenever the time
// is read. The serve loop still sleeps for the time left on the real clock, so while this clock
// stands still it only wakes to find nothing due.
Result<SessionClock> stepped_session_clock(const std::string& pipe_path);

}  // namespace pemrow::sync
