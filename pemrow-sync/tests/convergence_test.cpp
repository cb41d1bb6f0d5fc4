// Random concurrent changes on both sides of the agent end with both sides agreeing, for a fixed
// set of seeds; `sync-convergence` runs many more.

#include <gtest/gtest.h>

#include <cstdlib>

#include "pemrow-sync/tests/convergence.h"

namespace pemrow::sync {
namespace {

TEST(Convergence, RandomBurstsOnBothSidesEndWithTheSameTree) {
  // A few seeds in every run; long runs of many seeds are `sync-convergence`'s.
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    ConvergenceOutcome outcome = run_convergence(PEMROW_SYNC_BINARY, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp", seed, 12);
    EXPECT_TRUE(outcome.ok) << "seed " << seed << ", " << outcome.failure;
  }
}

}  // namespace
}  // namespace pemrow::sync
