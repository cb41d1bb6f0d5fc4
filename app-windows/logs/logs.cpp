/*
 * Lets the stream task change the shared view only while its session is the newest. Each operation
 * takes the lock and asks current for the view; a null answer means the session is outdated or no
 * view exists, and the task is told so with nothing changed. A connection runs from request_path
 * through connected and apply_batch to stream_ended, or to request_failed, which decides whether
 * to try again. The mutex is not recursive, so code that holds it must not call these methods.
 */
#include "app-windows/logs/logs.h"

#include <algorithm>

namespace pemrow::logs {

Logs::Logs(Executor executor, EmitText emit) : changed(std::move(executor)), emit_(std::move(emit)) {}

std::optional<std::string> Logs::request_path(std::uint64_t s) {
  std::lock_guard guard(lock);
  if (auto* v = current(s)) return v->logs_path();
  return std::nullopt;
}

Answer Logs::connected(std::uint64_t s) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return Answer::stale;
  v->state = StreamState::following;
  // Marks the new connection as having delivered nothing yet; append_batch sets it again.
  v->dirty = false;
  v->error.reset();
  v->failing = false;
  return Answer::current;
}

Applied Logs::apply_batch(std::uint64_t s, const LineBatch& batch) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return Applied::stale;
  return v->append_batch(batch) ? Applied::changed : Applied::unchanged;
}

AfterFailure Logs::request_failed(std::uint64_t s, std::optional<int> status, const std::string& text,
                                  std::uint32_t& attempts) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return AfterFailure::stop;
  // A missing container empties the view and a 501 keeps its lines; both end the task. Other
  // statuses raise the caller's count, and the sixth sets failing. Without a status nothing is
  // counted.
  if (status == 404) {
    v->clear_removed(text);
    return AfterFailure::stop;
  }
  if (status == 501) {
    v->error = text;
    v->state = StreamState::logging_disabled;
    return AfterFailure::stop;
  }
  if (status) {
    attempts += 1;
    v->error = text;
    v->failing = attempts >= 6;
  } else if (v->state != StreamState::stopped) {
    v->state = StreamState::retrying;
  }
  return AfterFailure::retry;
}

Answer Logs::stream_ended(std::uint64_t s, std::optional<std::string> text) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return Answer::stale;
  // If this connection delivered nothing, the restart stamp and repeat counts of the last one
  // still hold and must stay for the next attempt.
  if (v->dirty) v->prepare_resume();
  v->received = true;
  v->error = std::move(text);
  return Answer::current;
}

Answer Logs::container_removed(std::uint64_t s, const std::string& text) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return Answer::stale;
  v->clear_removed(text);
  return Answer::current;
}

Answer Logs::container_stopped(std::uint64_t s) {
  std::lock_guard guard(lock);
  auto* v = current(s);
  if (!v) return Answer::stale;
  v->state = StreamState::stopped;
  return Answer::current;
}

// The answer holds only while the lock is held; the session may change right after the return.
Answer Logs::session_alive(std::uint64_t s) {
  std::lock_guard guard(lock);
  return current(s) ? Answer::current : Answer::stale;
}

void Logs::query(const std::string& text, StreamFilter stream) {
  std::lock_guard guard(lock);
  // Kept even when there is no view to filter.
  search = text;
  if (view && view->set_filter(text, stream)) {
    view->widest = 0;
    generation += 1;
    window.follow = true;
  }
}

std::chrono::milliseconds retry_delay(std::uint32_t attempts) {
  using std::chrono::milliseconds;
  // Zero needs its own case, as attempts - 1 would wrap around. Attempts 1 to 5 wait 500, 1000,
  // 2000, 4000 and 8000 ms, later ones 15000.
  if (attempts == 0) return milliseconds(1000);
  if (attempts >= 6) return milliseconds(15000);
  return milliseconds(500 << (attempts - 1));
}

}  // namespace pemrow::logs
