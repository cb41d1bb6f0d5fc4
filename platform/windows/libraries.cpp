#include "platform/libraries.h"

namespace pemrow::platform {

// The Windows libraries used here (CNG for SHA-256, the pipe and process calls) keep no state that
// is torn down at exit.
void set_up_libraries() {}

}  // namespace pemrow::platform
