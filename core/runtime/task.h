#pragma once
// A task of the program's runtime: a coroutine that runs on the runtime's threads and is awaited
// with co_await.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace pemrow {

template <class T = void>
using Task = boost::asio::awaitable<T>;

using Executor = boost::asio::any_io_executor;

}  // namespace pemrow
