#pragma once
// The display form of an operating-system error as the mirroring protocol carries it: the system's
// description, then the number, as in "Permission denied (os error 13)".

#include <string>

#include "core/error/error.h"

namespace pemrow::sync {

std::string os_error_text(int code);
Error os_error(int code);

}  // namespace pemrow::sync
