// sync-convergence FIRST_SEED COUNT ROUNDS [WORK_DIR]: the random convergence run of the tests for
// many seeds; prints each failing seed with what differed, and the totals. With
// CONVERGENCE_NO_REQUESTS set, only the container's side changes; CONVERGENCE_AGENT names another
// agent program than the one built beside it (a copy kept while the tree is rebuilt);
// CONVERGENCE_TRACE names a file that every step of each seed's run is added to as it happens.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pemrow-sync/tests/convergence.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: sync-convergence FIRST_SEED COUNT ROUNDS [WORK_DIR]\n");
    return 2;
  }
  std::uint64_t first = std::strtoull(argv[1], nullptr, 10), count = std::strtoull(argv[2], nullptr, 10);
  int rounds = std::atoi(argv[3]);
  std::string work = argc > 4 ? argv[4] : "/tmp";
  // Each seed's run makes its folder inside this one, which is not made here: a mistyped name
  // should not leave runs scattered in a new folder.
  if (std::error_code error; !std::filesystem::is_directory(work, error)) {
    std::fprintf(stderr, "sync-convergence: %s is not a folder\n", work.c_str());
    return 2;
  }
  const char* agent = std::getenv("CONVERGENCE_AGENT");
  if (!agent) agent = PEMROW_SYNC_BINARY;
  std::uint64_t failures = 0, changes = 0, requests = 0, busy = 0, copies = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    auto outcome = pemrow::sync::run_convergence(agent, work, seed, rounds);
    changes += outcome.container_changes, requests += outcome.supervisor_requests;
    busy += outcome.busy_answers, copies += outcome.conflict_copies;
    if (!outcome.ok) {
      ++failures;
      std::printf("seed %llu failed: %s\n", static_cast<unsigned long long>(seed), outcome.failure.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("seeds %llu-%llu, %d rounds each: %llu failed; %llu container changes, %llu supervisor requests "
              "(probes included), %llu busy answers, %llu conflict copies\n",
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1), rounds,
              static_cast<unsigned long long>(failures), static_cast<unsigned long long>(changes),
              static_cast<unsigned long long>(requests), static_cast<unsigned long long>(busy),
              static_cast<unsigned long long>(copies));
  return failures == 0 ? 0 : 1;
}
