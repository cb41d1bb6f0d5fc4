// Random concurrent changes on both sides of the agent end with both sides agreeing, for a fixed
// set of seeds; `sync-convergence` runs many more.

#include <gtest/gtest.h>

#include <cstdlib>

#include "pemrow-sync/tests/convergence.h"

namespace pemrow::sync {
namespace {

TEST(Convergence, RandomBurstsOnBothSidesEndWithTheSameTree) {
  // A few seeds in every run; long runs of many seeds are `sync-convergence`'s. The last three once
  // met a fault of their own in some of their runs: a container's entry at the name of a file the
  // agent had moved aside to replace it, a folder replaced by a file that went before it was read,
  // and a file's move that carried the record of the folder a walk had found at its old name.
  for (std::uint64_t seed : {1, 2, 3, 4, 5, 95435, 71214, 146858}) {
    ConvergenceOutcome outcome = run_convergence(PEMROW_SYNC_BINARY, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp", seed, 12);
    EXPECT_TRUE(outcome.ok) << "seed " << seed << ", " << outcome.failure;
  }
}

}  // namespace
}  // namespace pemrow::sync
