// Compiled, never run, by the tests beside it: with DROP_STATUS or DROP_RESULT defined it drops a
// failure, which the project's flags must refuse; with neither it says a drop with a cast and
// handles the rest, which they must take.

#include "core/error/error.h"

namespace pemrow {

Status store();
Result<int> count();

void caller() {
#if defined(DROP_STATUS)
  store();
#elif defined(DROP_RESULT)
  count();
#else
  // Dropped on purpose, said with a cast; and handled.
  (void)store();
  if (Result<int> n = count(); !n) (void)long_text(n.error());
#endif
}

}  // namespace pemrow
