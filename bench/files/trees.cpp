/*
 * Builds repeatable input for file benchmarks, one large file or many tiny ones, and supplies the
 * child run, stopwatch and table row that set a program beside its peer. The functions share no
 * state, and equal arguments give equal file contents.
 */
#include "bench/files/trees.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/child_process.h"

namespace pemrow::bench {

void make_big_file(const std::filesystem::path& file, int mib) {
  std::filesystem::create_directories(file.parent_path());
  std::vector<char> block(1 << 20);
  std::mt19937_64 random(7);
  for (auto& byte : block) byte = static_cast<char>(random());
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < mib; ++i) {
    // The flips add up: MiB n differs from the one before it in byte n alone. `i` also indexes the
    // block, so `mib` must not exceed 1,048,576.
    block[i] ^= 1;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void make_small_files(const std::filesystem::path& folder, int folders, int per_folder) {
  for (int d = 0; d < folders; ++d) {
    auto sub = folder / ("dir" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int f = 0; f < per_folder; ++f) std::ofstream(sub / ("file" + std::to_string(f) + ".txt")) << "line " << d << ' ' << f << '\n';
  }
}

bool run(const std::vector<std::string>& args) {
  // `args` must hold at least the program; a failed spawn or wait counts as a failed run.
  auto child = platform::spawn_child({.program = args[0], .args = {args.begin() + 1, args.end()}});
  if (!child) return false;
  auto exit = child->wait();
  return exit && exit->success();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_row(const char* what, int round, double ours_s, bool ours_ok, double peer_s, bool peer_ok) {
  std::printf("| %s, run %d | %.2f s%s | %.2f s%s |\n", what, round, ours_s, ours_ok ? "" : " (failed)", peer_s,
              peer_ok ? "" : " (failed)");
  // Stdout is block-buffered when redirected, so without this a finished row could sit unseen.
  std::fflush(stdout);
}

}  // namespace pemrow::bench
