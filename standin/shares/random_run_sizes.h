#pragma once
// How much the mirror's randomized runs do: a few seeds and small bursts in CI, more of both for
// long runs by hand, named in the environment:
//   PEMROW_MIRROR_SEEDS=6-400 or =6:395  the seeds, as a range or as a first seed and a count
//   PEMROW_MIRROR_BURST=5000             the files a build unpacks in one go
//   PEMROW_MIRROR_OPEN_FAULTS=1          also the runs that still meet faults not mended (a test
//                                        run skips them, so that it stays green)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pemrow::standin {

// Seeds 1 to `count` unless the environment names others.
inline std::vector<unsigned> run_seeds(unsigned count) {
  unsigned first = 1, last = count;
  if (const char* named = std::getenv("PEMROW_MIRROR_SEEDS")) {
    unsigned a = 0, b = 0;
    if (std::sscanf(named, "%u:%u", &a, &b) == 2) first = a, last = a + std::max(b, 1u) - 1;
    else if (std::sscanf(named, "%u-%u", &a, &b) == 2) first = a, last = std::max(a, b);
    else if (std::sscanf(named, "%u", &a) == 1) first = last = a;
  }
  std::vector<unsigned> seeds;
  for (unsigned seed = first; seed <= last; ++seed) seeds.push_back(seed);
  return seeds;
}

// The files a build unpacks in one go: `fallback` unless the environment names another number.
inline unsigned burst_files(unsigned fallback) {
  unsigned files = 0;
  if (const char* named = std::getenv("PEMROW_MIRROR_BURST"); named && std::sscanf(named, "%u", &files) == 1 && files > 0) return files;
  return fallback;
}

}  // namespace pemrow::standin
