/*
 * Holds the process's knowledge of the mirrored folders and the small changes made to it. Writers
 * pass one of the changes to SharesStore::update; readers take a snapshot, a copy they can use
 * without the lock.
 */
#include "app-windows/model/shares_state.h"

#include <mutex>

#include "core/text/percent_encode.h"

namespace pemrow::shares {

void set_sync_binds(SharesState& state, std::optional<bool> on) { state.sync_binds = on; }

// A reply without a boolean setting puts it back to unknown; the earlier value is not kept.
void apply_settings_reply(SharesState& state, const nlohmann::json& reply) { state.sync_binds = sync_binds_of(reply); }

// Only a held list can be stale; with no list the flag stays false.
void mark_stale(SharesState& state) { state.stale = state.shares.has_value(); }

void mark_unsupported(SharesState& state) {
  state.shares.reset();
  state.stale = false;
}

void replace_shares(SharesState& state, std::vector<Share> shares) {
  state.shares = std::move(shares);
  state.stale = false;
}

std::optional<bool> sync_binds_of(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto values = reply.find("values");
  if (values == reply.end() || !values->is_object()) return std::nullopt;
  auto on = values->find("sync_binds");
  if (on == values->end() || !on->is_boolean()) return std::nullopt;
  return on->get<bool>();
}

bool SharesStore::update(const std::function<void(SharesState&)>& change) {
  std::unique_lock lock(mutex_);
  // The change runs under the exclusive lock, so it must not call update or snapshot on the same
  // store: the mutex is not recursive.
  SharesState before = state_;
  change(state_);
  return !(state_ == before);
}

SharesState SharesStore::snapshot() const {
  std::shared_lock lock(mutex_);
  return state_;
}

SharesStore& shares_store() {
  // Built on first use; the language makes that initialisation thread-safe.
  static SharesStore store;
  return store;
}

std::string share_key(const Share& share) {
  if (share.sync && share.sync->id) return *share.sync->id;
  if (share.id) return *share.id;
  return share.path;
}

std::string conflicts_path(const Share& share) {
  return "/pemrow/shares/" + text::percent_encode(share_key(share)) + "/conflicts";
}

}  // namespace pemrow::shares
