#pragma once
// What the program knows of the mirrored folders: the supervisor's last share list and the
// machine's mirroring setting. One value for the process; writers change it only through
// `update`, which reports whether it really changed, and readers get a whole copy, so no reader
// ever works while holding the lock.

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/records/share.h"

namespace pemrow::shares {

struct SharesState {
  // None: nothing known (never received, or the supervisor does not offer shares). Empty: the
  // supervisor mirrors no folder.
  std::optional<std::vector<Share>> shares;
  bool stale = false;                 // a held list that is no longer current
  std::optional<bool> sync_binds;     // unknown until read
  bool operator==(const SharesState&) const = default;
};

// The changes; each is applied under the store's write lock.
void set_sync_binds(SharesState& state, std::optional<bool> on);
void apply_settings_reply(SharesState& state, const nlohmann::json& reply);
void mark_stale(SharesState& state);
void mark_unsupported(SharesState& state);
void replace_shares(SharesState& state, std::vector<Share> shares);

// The reply's `values.sync_binds` when it is a JSON boolean; unknown otherwise.
std::optional<bool> sync_binds_of(const nlohmann::json& reply);

class SharesStore {
 public:
  // Applies the change and compares with the old value under one hold of the lock: true when the
  // state differs afterwards.
  bool update(const std::function<void(SharesState&)>& change);
  SharesState snapshot() const;

 private:
  mutable std::shared_mutex mutex_;
  SharesState state_;
};

// The process's one store.
SharesStore& shares_store();
inline SharesState shares_snapshot() { return shares_store().snapshot(); }

// The key under which the supervisor lists a share's conflicts: its sync's id, else its own id,
// else its path.
std::string share_key(const Share& share);
// /pemrow/shares/{key}/conflicts with the key percent-encoded.
std::string conflicts_path(const Share& share);

}  // namespace pemrow::shares
