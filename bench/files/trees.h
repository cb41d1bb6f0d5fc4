#pragma once
// What the files benchmarks share: the generated trees they move, a child run to its end, and a
// stopwatch.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pemrow::bench {

// One file of `mib` MiB of random bytes, every MiB a little different so nothing compresses away.
void make_big_file(const std::filesystem::path& file, int mib);
// `folders` folders of `per_folder` one-line files each, under `folder`.
void make_small_files(const std::filesystem::path& folder, int folders, int per_folder);
// Runs a program to its end; true when it exited 0.
bool run(const std::vector<std::string>& args);
double seconds_since(std::chrono::steady_clock::time_point start);
// One table row: the program's time beside its peer's in the same run, a failure marked.
void print_row(const char* what, int round, double ours_s, bool ours_ok, double peer_s, bool peer_ok);

}  // namespace pemrow::bench
