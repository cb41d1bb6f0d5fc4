#pragma once
// The shared log state: at most one log view (the last container opened, kept after its page
// closes), the page's window of rows, search and stamp column, and the session number that lets
// only the newest stream task change the view. One lock guards it all but `changed`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app-windows/hub/wake.h"
#include "app-windows/logs/log_text.h"
#include "app-windows/logs/log_view.h"
#include "app-windows/logs/records/log_window.h"
#include "app-windows/logs/records/logs_view.h"

namespace pemrow::logs {

// Emits a named event with a JSON text payload to every page; never waits for the main thread.
using EmitText = std::function<void(const std::string& name, const std::string& payload)>;

// What an operation of the stream task found.
enum class Answer { current, stale };
enum class Applied { changed, unchanged, stale };
enum class AfterFailure { stop, retry };

class Logs {
 public:
  Logs(Executor executor, EmitText emit);

  // Wakes the debounced publisher; a signal while nobody waits is kept (one at most).
  Notify changed;
  std::atomic<bool> hooks_installed{false};

  // The operations of the stream task: each checks `session` under the lock first.
  std::optional<std::string> request_path(std::uint64_t session);
  Answer connected(std::uint64_t session);
  Applied apply_batch(std::uint64_t session, const LineBatch& batch);
  AfterFailure request_failed(std::uint64_t session, std::optional<int> status, const std::string& text,
                              std::uint32_t& attempts);
  Answer stream_ended(std::uint64_t session, std::optional<std::string> text);
  Answer container_removed(std::uint64_t session, const std::string& text);
  Answer container_stopped(std::uint64_t session);
  Answer session_alive(std::uint64_t session);

  // Sets the search and stream filter (the page's query and the stderr toggle).
  void query(const std::string& search, StreamFilter stream);
  // Builds the view model and emits `logs` when its text differs from the last one sent.
  void publish();
  // The view model of the open view (none while closed or without a view); under the lock.
  std::optional<LogsViewVM> build_locked(const std::tm& now);

  std::mutex lock;
  std::optional<std::string> hooked_window;
  std::optional<LogView> view;
  std::string search;
  Months months;
  std::optional<std::string> last_sent;
  Window window{true, 0, 80};
  std::uint64_t session = 0;
  std::uint64_t generation = 0;
  bool open = false;
  bool show_stamps = true;

 private:
  LogView* current(std::uint64_t session) { return session == this->session && view ? &*view : nullptr; }
  EmitText emit_;
};

// The delay before the next attempt after a failed logs request, by the failures counted so far.
std::chrono::milliseconds retry_delay(std::uint32_t attempts);

}  // namespace pemrow::logs
