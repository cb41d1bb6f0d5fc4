#pragma once
// Sets up the system libraries that the runtime's tasks use and that tear themselves down at exit.
//
// Such a library registers its teardown when it is first set up, and teardowns run in the reverse
// order of registration, the shared runtime's own stop among them. Set up by a task, after the
// runtime had started, a library is torn down first, while the runtime's threads may still be
// using it (a task hashing a pipe name at exit then reads freed tables, and what a thread of the
// runtime holds in the library is never freed). Set up before the runtime starts, it outlives it:
// so each user of such a library calls this as the program loads, which is before main and so
// before the shared runtime is first used.

namespace pemrow::platform {

void set_up_libraries();

}  // namespace pemrow::platform
