#pragma once
// A Yes/No warning box with No as the default button. The box lives on the main thread:
// `ask_yes_no` runs it there and blocks the main thread's caller in a nested loop (for a command
// that must answer after the user did); `ask_yes_no_async` shows it and answers through a callback
// on the main thread, for tasks that await it (see await_main.h).

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pemrow::shell {

// The answers the next boxes take, in order, instead of showing; once they are used up, boxes show
// again. Only the test build of the program gives any, at start.
void answer_boxes_with(std::deque<bool> answers);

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
