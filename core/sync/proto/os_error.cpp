/*
 * Builds the text and the Error for an errno value.
 */
#include "core/sync/proto/os_error.h"

#include <cstring>

namespace pemrow::sync {

std::string os_error_text(int code) {
  char buffer[256];
  // This form of strerror_r returns the text, which may lie outside `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return system_error(code, os_error_text(code)); }

}  // namespace pemrow::sync
