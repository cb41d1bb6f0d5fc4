#pragma once
// A Yes/No warning box with No as the default button. The box lives on the main thread:
// `ask_yes_no` runs it there and blocks the main thread's caller in a nested loop (for a command
// that must answer after the user did); `ask_yes_no_async` shows it and answers through a callback
// on the main thread, for tasks that await it (see await_main.h).
//
// Builds with test hooks answer from a queue when the environment variable PEMROW_TEST_DIALOG_ANSWERS
// holds one ("yes,no,yes"): each box takes the next answer instead of showing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pemrow::shell {

bool ask_yes_no(const std::optional<std::string>& owner_window, const std::string& caption, const std::string& message);

void ask_yes_no_async(const std::optional<std::string>& owner_window, const std::string& caption,
                      const std::string& message, std::function<void(bool)> done);

#if PEMROW_TEST_HOOKS
// Every box asked so far (test builds), in order, whether shown or answered from the queue.
struct AskedBox {
  std::optional<std::string> owner;
  std::string caption, message;
};
std::vector<AskedBox> asked_boxes();
#endif

}  // namespace pemrow::shell
