#pragma once
// Waiting in a test for something another thread or process brings about.

#include <functional>

namespace pemrow::testing {

// True as soon as `condition` holds. Its limit of four minutes only ends a hung run with a
// message before the test's own time limit: a loaded machine can take minutes where a quiet one
// takes milliseconds, so no test counts on being quick.
bool eventually(const std::function<bool()>& condition);

}  // namespace pemrow::testing
