#include "app-windows/mcp/mcp_visibility.h"

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "core/runtime/runtime.h"
#include "platform/folder_watch.h"

namespace pemrow::mcp {
namespace {

std::atomic<int> watchers{0};

void report_watch_failure(const std::filesystem::path& folder, const std::string& error) {
  std::fprintf(stderr, "mcp: watch %s: %s\n", folder.string().c_str(), error.c_str());
}

// The watcher thread: it touches only its change notification, the stop event and the signal,
// and lets go of all three when it ends.
void watch_folder(std::shared_ptr<platform::StopEvent> stop, std::shared_ptr<RefreshSignal> signal,
                  std::unique_ptr<platform::FolderChanges> changes) {
  {
    auto owned_stop = std::move(stop);
    auto owned_signal = std::move(signal);
    auto owned_changes = std::move(changes);
    while (owned_changes->wait(*owned_stop) == platform::FolderChanges::Wake::changed) {
      if (!owned_changes->rearm()) break;
      owned_signal->notify();
    }
  }
  watchers.fetch_sub(1);
}

// Creates `mcp/seen` under the root and starts a watcher thread on `mcp`: its stop event, or
// none after writing why it could not start.
std::shared_ptr<platform::StopEvent> start_watcher(const McpPage& page) {
  auto folder = page.root / "mcp";
  std::error_code ignored;
  std::filesystem::create_directories(folder / "seen", ignored);
  auto changes = platform::FolderChanges::open(folder);
  if (!changes) {
    report_watch_failure(folder, short_text(changes.error()));
    return nullptr;
  }
  auto stop = platform::StopEvent::create();
  if (!stop) {
    report_watch_failure(folder, short_text(stop.error()));
    return nullptr;
  }
  watchers.fetch_add(1);
  try {
    std::thread(watch_folder, *stop, page.signal, std::move(*changes)).detach();
  } catch (const std::system_error& e) {
    watchers.fetch_sub(1);
    report_watch_failure(folder, e.code().message());
    return nullptr;
  }
  return *stop;
}

}  // namespace

std::shared_ptr<McpPage> start(Emit emit, std::filesystem::path root, std::filesystem::path program) {
  auto page = std::make_shared<McpPage>(std::move(emit), std::move(root), std::move(program), runtime::executor());
  runtime::spawn(refresh_loop(page, runtime::sleep_for));
  return page;
}

Task<void> refresh_loop(std::shared_ptr<McpPage> page, Sleep sleep) {
  for (;;) {
    co_await page->signal->wait();
    // Signals given from here on merge into one, which starts the next pass at once.
    co_await sleep(refresh_delay);
    bool shown;
    {
      std::lock_guard hold(page->watcher_lock);
      shown = page->watcher != nullptr;
    }
    if (shown) co_await refresh(page);
  }
}

void set_visible(const std::shared_ptr<McpPage>& page, bool visible) {
  std::lock_guard hold(page->watcher_lock);
  if (!visible) {
    if (page->watcher) page->watcher->set();
    page->watcher.reset();
    return;
  }
  if (!page->watcher) page->watcher = start_watcher(*page);
  // The page gets its picture at once, whether or not the watcher could start.
  runtime::spawn(refresh(page));
}

int running_watchers() { return watchers.load(); }

}  // namespace pemrow::mcp
