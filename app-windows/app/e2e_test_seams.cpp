/*
 * Reads the test seams from the environment: automation needs exactly "1", and the box answers
 * come as a comma-separated list.
 */
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "app-windows/app/test_seams.h"

namespace pemrow::app {

bool automation_requested() {
  const char* value = std::getenv("PEMROW_AUTOMATION");
  return value && std::strcmp(value, "1") == 0;
}

std::deque<bool> scripted_box_answers() {
  std::deque<bool> answers;
  if (const char* text = std::getenv("PEMROW_TEST_DIALOG_ANSWERS")) {
    std::istringstream in(text);
    // Only the exact word counts: "yes,no,Yes" gives true, false, false.
    for (std::string word; std::getline(in, word, ',');) answers.push_back(word == "yes");
  }
  return answers;
}

}  // namespace pemrow::app
