#pragma once
// The program's entry: `serve <dir>`, `idle`, `version`, `rss`.

#include <string>
#include <vector>

namespace pemrow::sync {

inline constexpr char USAGE[] = "usage: pemrow-sync idle | serve <dir> | version | rss\n";

int agent_main(const std::vector<std::string>& args);
// Waits for SIGINT or SIGTERM, reaping children meanwhile; ends the process with status 0.
[[noreturn]] void run_idle();
// Prints the VmRSS and VmHWM lines of every serving agent of this program.
void report_rss();

}  // namespace pemrow::sync
