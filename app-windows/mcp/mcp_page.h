#pragma once
// The Model Context Protocol page's shared state: what the supervisor's command-line program last
// reported about the bridge's agents and their calls, the refresh that asks it again, and the
// publication of the page's view as the event `mcp` whenever its text changes.
//
// Two locks, never held together and never across a run of the program or a wait: the page lock
// (`lock`) over the reports and the last published text, and the watcher-slot lock over the stop
// event of the folder watcher that runs while the page is shown.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app-windows/mcp/mcp_view.h"
#include "core/runtime/task.h"
#include "platform/folder_watch.h"

namespace pemrow::mcp {

using Emit = std::function<void(const std::string& name, const std::string& payload)>;

// The refresh loop's wake-up: any thread may give it, one task waits for it, and any number given
// before the next wait merge into one.
class RefreshSignal {
 public:
  explicit RefreshSignal(Executor executor) : channel_(executor, 1) {}
  void notify() { channel_.try_send(boost::system::error_code{}); }
  Task<void> wait() { co_await channel_.async_receive(boost::asio::use_awaitable); }
  // Whether one is kept for the next wait.
  bool pending() const { return channel_.ready(); }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

struct McpPage {
  McpPage(Emit emit, std::filesystem::path root, std::filesystem::path program, Executor executor)
      : emit(std::move(emit)), root(std::move(root)), program(std::move(program)), signal(std::make_shared<RefreshSignal>(executor)) {}

  const Emit emit;
  const std::filesystem::path root;     // given to the program after --root; holds the watched `mcp` folder
  const std::filesystem::path program;  // the supervisor's command-line program
  // Given by the folder watcher, taken by the refresh loop.
  const std::shared_ptr<RefreshSignal> signal;

  std::mutex lock;
  McpState state;
  std::optional<std::string> published;  // the text of the last `mcp` event

  std::mutex watcher_lock;
  std::shared_ptr<platform::StopEvent> watcher;  // set while the page is shown
};

// The text of a failed run without the "pemrow {args}: " that the runner puts in front of the
// program's own message; any other text whole.
std::string strip_cli_prefix(std::string_view error, const std::vector<std::string>& args);

// Asks the program for the clients and the recent activity at once; both answers replace what the
// page holds, else the page keeps it and shows the first failure. Then publishes.
Task<void> refresh(std::shared_ptr<McpPage> page);

McpViewVM view(McpPage& page);

// Emits the view as the event `mcp` when its text differs from the last one emitted.
void publish(McpPage& page);

}  // namespace pemrow::mcp
