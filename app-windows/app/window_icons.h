#pragma once
// The program's icon as the window shell sets it on every window: one image per bundle size.

#include <vector>

#include "platform/shell/shell.h"

namespace pemrow::app {

std::vector<shell::IconImage> window_icons();

}  // namespace pemrow::app
