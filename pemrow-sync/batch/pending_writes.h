#pragma once
// Files that a local process is still writing. Such a file is sent when its writer closes it or,
// failing that, once its first write event is a second old; later write events do not delay it.

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemrow::sync {

using MonoTime = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::seconds PENDING_DUE_AGE{1};

struct PendingWrites {
  std::unordered_map<std::string, MonoTime> pending;  // path -> first write event
  std::vector<std::string> queued;                    // due for reconciling, in order
};

void pending_insert(PendingWrites& writes, std::string_view path, MonoTime now);
bool pending_contains(const PendingWrites& writes, std::string_view path);
// Whether the path or anything below it is being written.
bool pending_at_or_below(const PendingWrites& writes, std::string_view path);
void pending_remove(PendingWrites& writes, std::string_view path);
// Drops the path and everything below it from both tables.
void pending_remove_subtree(PendingWrites& writes, std::string_view path);
// Moves every entry at least a second old to `queued`, then hands all of `queued` over.
std::vector<std::string> take_due_writes(PendingWrites& writes, MonoTime now);

}  // namespace pemrow::sync
