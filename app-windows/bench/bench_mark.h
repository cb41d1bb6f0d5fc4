#pragma once
// The start-up timing log: when PEMROW_BENCH_LOG names a file, each milestone is appended to it
// once per process as one line {"epoch_ms":N,"mark":"name"}. Unset, nothing is touched.

#include <string>

namespace pemrow::bench {

enum class Milestone { setup, tray, first_list };

// Writes the milestone's line unless it was written before; failures are ignored. Any thread.
void bench_mark(Milestone milestone);

// The line of a milestone taken at `epoch_ms`, line feed included.
std::string bench_line(Milestone milestone, long long epoch_ms);

// For benchmarks only: appends `mark` to the same log when PEMROW_BENCH_PAINT is also set, so the
// first paint of the main window can be measured beside the milestones without adding a line to
// an ordinary log.
void bench_paint_mark(const std::string& mark);

}  // namespace pemrow::bench
