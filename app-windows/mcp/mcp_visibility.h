#pragma once
// The page is refreshed only while it is shown: showing it refreshes it at once and starts a
// thread that watches the data root's `mcp` folder; every change there signals the refresh loop,
// which waits 250 ms and refreshes once for all the changes that came meanwhile. Hiding the page
// stops the watcher.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app-windows/mcp/mcp_page.h"

namespace pemrow::mcp {

inline constexpr std::chrono::milliseconds refresh_delay{250};

// How the refresh loop sleeps (the runtime's timer; tests hold it).
using Sleep = std::function<Task<void>(std::chrono::steady_clock::duration)>;

// The page in its first state (nothing asked of the program yet), with its refresh loop started
// for the life of the process.
std::shared_ptr<McpPage> start(Emit emit, std::filesystem::path root, std::filesystem::path program);

// Waits for the watcher's signal, sleeps the delay, and refreshes when the page is still shown.
Task<void> refresh_loop(std::shared_ptr<McpPage> page, Sleep sleep);

// Shown: starts the watcher unless one runs, then a refresh. Hidden: stops the watcher.
void set_visible(const std::shared_ptr<McpPage>& page, bool visible);

// How many watcher threads are running (they end a little after their page is hidden).
int running_watchers();

}  // namespace pemrow::mcp
