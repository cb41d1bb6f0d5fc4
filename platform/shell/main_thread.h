#pragma once
// The main thread owns every window, web view, menu, dialog and the clipboard. Other threads hand
// it work through one FIFO queue: posting never waits, so a caller holding a lock that the main
// thread may itself be waiting for (the hub lock during publication) cannot deadlock.

#include <functional>

namespace pemrow::shell {

// Marks the calling thread as the main thread; called once by the shell before its loop runs.
void adopt_main_thread();
bool on_main_thread();

// Queues `work` for the main thread. Items run in the order in which they were posted, from any
// mix of threads, each exactly once.
void post_to_main(std::function<void()> work);

// Runs `work` at once when called on the main thread, else posts it.
void run_on_main(std::function<void()> work);

}  // namespace pemrow::shell
