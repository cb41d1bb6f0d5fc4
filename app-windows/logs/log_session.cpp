/*
 * Switches the log view on and off by changing its state under the lock and raising the session,
 * by which a running stream task learns it is outdated. Opening releases the lock before it starts
 * a task and publishes, because publishing takes the same lock.
 */
#include "app-windows/logs/log_session.h"

#include <mutex>

namespace pemrow::logs {

void open_log(Logs& logs, const std::string& id, const std::function<void(std::uint64_t)>& spawn_stream) {
  std::optional<std::uint64_t> stream_session;
  {
    std::lock_guard guard(logs.lock);
    if (!logs.view || logs.view->id != id) {
      logs.view.emplace(id);
      logs.search.clear();
      logs.generation += 1;
      logs.window.follow = true;
      logs.months = month_abbreviations();
    }
    LogView& v = *logs.view;
    logs.open = true;
    // Forgetting the last text makes the publish below send even an unchanged view.
    logs.last_sent.reset();
    logs.session += 1;
    if (v.dirty) {
      v.prepare_resume();
      v.dirty = false;
    }
    // A disabled or removed log gets no stream. A stopped one does, but keeps its state until the
    // task reports otherwise.
    if (v.state != StreamState::logging_disabled && v.state != StreamState::removed) {
      if (v.state != StreamState::stopped) v.state = v.lines.empty() ? StreamState::connecting : StreamState::following;
      stream_session = logs.session;
    }
  }
  if (stream_session) spawn_stream(*stream_session);
  logs.publish();
}

void close_log(Logs& logs, const std::optional<std::string>& id) {
  std::lock_guard guard(logs.lock);
  // A late close for another container must not shut the view now open.
  if (id && (!logs.view || logs.view->id != *id)) return;
  logs.open = false;
  logs.session += 1;
  if (!logs.view) return;
  LogView& v = *logs.view;
  if (v.dirty) v.prepare_resume();
  v.dirty = false;
  if (v.state == StreamState::connecting || v.state == StreamState::following || v.state == StreamState::retrying)
    v.state = StreamState::closed;
}

}  // namespace pemrow::logs
