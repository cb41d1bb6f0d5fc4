/*
 * Builds the card of mirrored folders from the machine's state and a snapshot of the shares,
 * changing neither. build_shares_card works out readiness and staleness once, passes both to
 * share_folder_row for each share, and derives the summary line from the finished rows. A row
 * takes the first case that fits: engine not ready, failed, first copy unfinished, otherwise
 * mirrored, where mirrored_detail picks the wording.
 */
#include "app-windows/shares/shares_card.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/share_banners.h"
#include "app-windows/shares/share_text.h"

namespace pemrow::shares {

namespace {

// Capped at INT64_MAX, so a huge unsigned count can't turn negative in the conversion.
std::int64_t count_arg(uint64_t n) { return static_cast<std::int64_t>(std::min<uint64_t>(n, INT64_MAX)); }

// The detail and role of a row whose folder is mirrored.
std::pair<std::string, StateRole> mirrored_detail(const Share& share) {
  const Writeback& wb = share.writeback;
  // The order sets the priority: failed write-backs hide relay trouble, and a failure without an
  // error text falls to the general sentence below.
  if (wb.failed > 0 && wb.error) {
    return {i18n::translate_with_args("windows.sync.writebackFailing", {*wb.error}), StateRole::partial};
  }
  if (wb.failed > 0) return {i18n::translate("machine.doctorChecks.changesHaventReachedTheMac"), StateRole::partial};
  if (share.relay == "disconnected" && share.relay_error) {
    return {i18n::translate_with_args("windows.sync.notReaching", {*share.relay_error}), StateRole::partial};
  }
  // Disconnected without an error reads as still connecting, so the role stays running.
  if (share.relay == "disconnected") return {i18n::translate("windows.sync.connecting"), StateRole::running};
  // A relay error lowers the role to partial even when the relay is not disconnected, while the
  // text still says mirrored.
  return {i18n::translate("windows.sync.mirrored"), share.relay_error ? StateRole::partial : StateRole::running};
}

}  // namespace

std::string failure_sentence(const std::optional<std::string>& error) {
  std::string text = error ? trim_unicode_space(*error) : std::string();
  // A missing error and one of white space alone both end here, so the text below is never empty
  // and back() is valid.
  if (text.empty()) return i18n::translate("machine.machinePresenter.notAvailableOnTheMac");
  text = upper_first(text);
  char last = text.back();
  // "disk full" becomes "Disk full.", while "Disk full!" stays as it is. A last character outside
  // ASCII matches none of these and gets a full stop.
  if (last != '.' && last != '!' && last != '?') text += '.';
  return text;
}

FolderRowVM share_folder_row(const Share& share, bool engine_ready, bool stale, const DevcontainerNames& devcontainers) {
  const Writeback& wb = share.writeback;
  FolderRowVM row;
  row.path = share.path;
  row.conflicts = wb.conflicts;
  row.stale = stale;
  row.tooltip = i18n::translate_with_args(
      "windows.sync.writebackTooltip", {std::to_string(wb.pending), std::to_string(wb.failed), std::to_string(wb.conflicts)});
  std::optional<std::string> conflict_badge;
  if (wb.conflicts > 0) conflict_badge = i18n::translate_with_args("windows.sync.conflictCount", {count_arg(wb.conflicts)});
  const bool failed = share.state == "failed";
  // Set before the state is chosen, so a row shown as stopped keeps its Git note; a failed share
  // has none.
  if (!failed) row.git = share_git_note(share, devcontainers);

  if (!engine_ready) {
    // Readiness outranks the share's own state: without the engine even a failed share reads as
    // stopped, with no badge.
    row.state = "stopped";
    row.role = StateRole::stopped;
    row.stateTitle = i18n::translate("common.stopped");
    row.detail = i18n::translate("windows.sync.whileRunning");
  } else if (failed) {
    row.state = "failed";
    row.role = StateRole::unhealthy;
    row.stateTitle = i18n::translate("common.failed");
    row.detail = failure_sentence(share.error);
    // Takes the place of the conflict badge; the number is still in row.conflicts and the tooltip.
    row.badge = i18n::translate("windows.sync.notMirrored");
  } else if (share.sync && !share.sync->initial_done) {
    // A share without sync data doesn't get here and is shown as mirrored.
    auto [files, bytes] = format_share_progress(share);
    row.state = "copying";
    row.role = StateRole::partial;
    row.stateTitle = i18n::translate("windows.sync.copyingTitle");
    row.detail = i18n::translate_with_args("windows.sync.copying", {files, bytes});
    row.badge = conflict_badge;
  } else {
    auto [detail, role] = mirrored_detail(share);
    row.state = "mirrored";
    row.role = role;
    row.stateTitle = i18n::translate("windows.sync.mirroredTitle");
    row.detail = std::move(detail);
    row.badge = conflict_badge;
  }
  return row;
}

std::optional<SharesCardVM> build_shares_card(const VmState& vm, const SharesState& state,
                                              const DevcontainerNames& devcontainers) {
  if (!state.shares && !state.sync_binds) return std::nullopt;
  const bool ready = vm.state == Phase::running && vm.api_ready;
  // Staleness counts only while the engine is ready; otherwise the rows already say stopped.
  const bool stale = ready && state.stale;
  SharesCardVM card;
  card.title = i18n::translate("windows.sync.title");
  card.settings = i18n::translate("common.settingsPrompt");
  if (state.shares) {
    for (const Share& share : *state.shares) card.rows.push_back(share_folder_row(share, ready, stale, devcontainers));
  }
  // Counted from the rows, not the shares: with the engine not ready each row is stopped, so this
  // is 0 and the summary moves on to the setting.
  const auto failed = std::count_if(card.rows.begin(), card.rows.end(), [](const FolderRowVM& r) { return r.state == "failed"; });
  const std::string folders = i18n::count_text(static_cast<std::int64_t>(card.rows.size()), "folder");
  if (stale) {
    card.meta = i18n::translate("machine.machinePresenter.lastKnownStatesTheEngineIsNotAnswering");
  } else if (failed > 0) {
    card.meta = i18n::translate_with_args("windows.sync.notMirroredCount", {std::to_string(failed)});
  } else if (state.sync_binds.value_or(true)) {
    // An unknown setting counts as on, so a known list still gets its folder count.
    card.meta = i18n::translate_with_args(ready ? "windows.sync.meta" : "windows.sync.metaStopped", {folders});
  } else {
    card.meta = i18n::translate("windows.sync.off");
  }
  if (card.rows.empty()) {
    // Only a setting known to be off picks the first text; an empty optional does not equal false.
    card.empty = i18n::translate(state.sync_binds == false ? "windows.sync.emptyOff" : "windows.sync.empty");
  }
  return card;
}

}  // namespace pemrow::shares
