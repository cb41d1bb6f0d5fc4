#pragma once
// The seams the end-to-end tests drive through the environment, present only in the test build of
// the program (pemrow-app-e2e, never shipped): the shipped program's definitions
// (shipped_test_seams.cpp) leave every one off, the test build's (e2e_test_seams.cpp) read them.
// Each program links exactly one.

#include <deque>

namespace pemrow::app {

// Whether WebKit automation is allowed, so that WebDriver can drive the windows
// (test build: PEMROW_AUTOMATION=1).
bool automation_requested();

// The answers the Yes/No boxes take instead of showing, in order
// (test build: PEMROW_TEST_DIALOG_ANSWERS, "yes,no,yes").
std::deque<bool> scripted_box_answers();

}  // namespace pemrow::app
