/*
 * Leaves both seams off: no automation, no scripted answers.
 */
#include "app-windows/app/test_seams.h"

namespace pemrow::app {

bool automation_requested() { return false; }

std::deque<bool> scripted_box_answers() { return {}; }

}  // namespace pemrow::app
