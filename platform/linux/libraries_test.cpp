#include "platform/libraries.h"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "platform/sha256.h"

namespace pemrow::platform {
namespace {

// A program may exit while its tasks still run, and its libraries' exit teardowns run then too:
// what the tasks use must outlive the runtime's threads. Here tasks hash without end, on a loop
// and on the blocking pool, when the program exits; it must end cleanly, with nothing of the
// library read after it was freed nor (under the leak check) any thread's state in it lost. The
// program is started anew for the case, so the library is set up only as the program loads.
TEST(LibrariesDeathTest, ExitingWhileTasksHashEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::promise<void> hashing;
        runtime::spawn([](std::promise<void>& hashing) -> Task<void> {
          for (bool first = true;; first = false) {
            sha256("on a loop");
            co_await runtime::offload([] { return sha256("on the pool"); });
            if (first) hashing.set_value();
          }
        }(hashing));
        hashing.get_future().wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pemrow::platform
