#pragma once
// A child's pipe ends and its exit as the runtime awaits them: stream descriptors and a pidfd
// here, overlapped pipe handles and the process handle on Windows.

#ifdef _WIN32
#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <windows.h>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#include <unistd.h>
#endif

#include "platform/handle.h"

namespace pemrow::platform {

#ifdef _WIN32
using ChildStream = boost::asio::windows::stream_handle;
using ChildExitWaiter = boost::asio::windows::object_handle;
#else
using ChildStream = boost::asio::posix::stream_descriptor;
using ChildExitWaiter = boost::asio::posix::stream_descriptor;
#endif

// A waiter on a duplicate of the child's exit handle: the child keeps its own.
template <class Executor>
ChildExitWaiter exit_waiter(const Executor& executor, NativeHandle exit) {
#ifdef _WIN32
  HANDLE duplicate = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), exit, ::GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return ChildExitWaiter(executor, duplicate);
#else
  return ChildExitWaiter(executor, ::dup(exit));
#endif
}

// Completes once the child has exited.
template <class Token>
auto async_wait_exit(ChildExitWaiter& waiter, Token&& token) {
#ifdef _WIN32
  return waiter.async_wait(std::forward<Token>(token));
#else
  return waiter.async_wait(ChildExitWaiter::wait_read, std::forward<Token>(token));
#endif
}

}  // namespace pemrow::platform
