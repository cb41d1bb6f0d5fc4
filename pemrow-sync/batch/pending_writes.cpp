/*
 * Keeps the time of each path's first write and hands paths over once they are old enough,
 * together with those already queued.
 */
#include "pemrow-sync/batch/pending_writes.h"

#include <algorithm>
#include <utility>

namespace pemrow::sync {
namespace {

// The slash test keeps siblings out: for "a", "a/b" matches but "ab" does not.
bool at_or_below(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

void pending_insert(PendingWrites& w, std::string_view path, MonoTime now) {
  // try_emplace leaves an existing entry's time alone, so repeated writes cannot put off the due
  // moment.
  w.pending.try_emplace(std::string(path), now);
}

bool pending_contains(const PendingWrites& w, std::string_view path) { return w.pending.contains(std::string(path)); }

bool pending_at_or_below(const PendingWrites& w, std::string_view path) {
  return std::any_of(w.pending.begin(), w.pending.end(), [&](const auto& entry) { return at_or_below(entry.first, path); });
}

void pending_remove(PendingWrites& w, std::string_view path) { w.pending.erase(std::string(path)); }

void pending_remove_subtree(PendingWrites& w, std::string_view path) {
  std::erase_if(w.pending, [&](const auto& entry) { return at_or_below(entry.first, path); });
  std::erase_if(w.queued, [&](const std::string& queued) { return at_or_below(queued, path); });
}

std::vector<std::string> take_due_writes(PendingWrites& w, MonoTime now) {
  for (auto it = w.pending.begin(); it != w.pending.end();) {
    if (now >= it->second && now - it->second >= PENDING_DUE_AGE) {
      w.queued.push_back(it->first);
      it = w.pending.erase(it);
    } else {
      ++it;
    }
  }
  // Leaves the queue empty, so a path is handed over once; paths queued earlier come first.
  return std::exchange(w.queued, {});
}

}  // namespace pemrow::sync
