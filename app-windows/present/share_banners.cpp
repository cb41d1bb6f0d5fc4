/*
 * Turns the machine's warnings and the state of the mirrored folders into a list of warning
 * banners. Folders are first gathered per trouble, warnings before shares, so that a trouble
 * reported by both shows once. The banners then come out in a fixed order: failed, write-back
 * failing, large, conflicts, first copy in progress. share_banners() runs the same steps over the
 * process's current shares.
 */
#include "app-windows/present/share_banners.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/size_text.h"
#include "app-windows/model/share_folders.h"
#include "app-windows/model/shares_state.h"

namespace pemrow::shares {

namespace {

using Folders = std::vector<std::optional<std::string>>;

// Folders are the same when their keys are: an entry without a path counts as a text without a
// key, and two texts without a key count as one folder, so that a warning the machine gave with no
// usable path and a share whose path has no key show one banner, not two.
bool names_folder(const Folders& folders, const std::string& path) {
  const std::optional<std::string> key = folder_key(path);
  for (const auto& folder : folders) {
    if ((folder ? folder_key(*folder) : std::nullopt) == key) return true;
  }
  return false;
}

// An entry without a path gets the general text, as there is no folder to name.
void add_folder_banners(std::vector<BannerVM>& out, const Folders& folders, const char* with_path,
                        const char* without_path) {
  for (const auto& folder : folders) {
    std::string text = folder ? i18n::translate_with_args(with_path, {i18n::display_path(*folder)})
                              : i18n::translate(without_path);
    out.push_back(troubleshoot_banner(std::move(text), "present.vMPresenter.troubleshoot"));
  }
}

}  // namespace

BannerVM troubleshoot_banner(std::string text, std::optional<std::string> action_key) {
  BannerVM banner{std::move(text), Severity::warning, std::nullopt};
  // Both texts of a banner are translated here, while "troubleshoot" is an identifier and stays as
  // it is in each language.
  if (action_key) banner.action = BannerActionVM{i18n::translate(*action_key), "troubleshoot"};
  return banner;
}

std::pair<std::string, std::string> format_share_progress(const Share& share) {
  uint64_t files = share.sync ? share.sync->files : 0;
  uint64_t bytes = share.sync ? share.sync->bytes : 0;
  return {std::to_string(files), size_text(bytes)};
}

std::vector<BannerVM> build_share_banners(const VmState& vm, const std::optional<std::vector<Share>>& shares) {
  std::vector<BannerVM> out;
  // A machine that is not live gives no banners, whatever its warnings or shares say.
  if (!vm.live) return out;
  Folders failed, writeback, large;
  // The warnings must be gathered before the shares, because the loop over the shares checks
  // against what is already in these lists.
  for (const Warning& w : vm.warnings) {
    if (w.code == "sync_failed") failed.push_back(w.path);
    if (w.code == "share_writeback_failing") writeback.push_back(w.path);
    if (w.code == "sync_large_folder") large.push_back(w.path);
  }
  // Stands in for absent shares, so that they act like an empty list. It is a named local because
  // `list` refers to it until the end.
  const std::vector<Share> none;
  const std::vector<Share>& list = shares ? *shares : none;
  for (const Share& share : list) {
    // A failed share whose folder key is already listed by a "sync_failed" warning adds nothing,
    // so the two give one banner.
    if (share.state == "failed" && !names_folder(failed, share.path)) failed.push_back(share.path);
    if (share.writeback.failed > 0 && !names_folder(writeback, share.path)) writeback.push_back(share.path);
  }
  add_folder_banners(out, failed, "windows.sync.failedBanner", "windows.sync.failedBannerAny");
  add_folder_banners(out, writeback, "present.vMPresenter.changesContainersMadeInHaventReachedTheMac",
                     "machine.doctorChecks.changesHaventReachedTheMac");
  // Only warnings fill this list; no share state leads to the large-folder banner.
  add_folder_banners(out, large, "windows.sync.largeBanner", "windows.sync.largeBannerAny");
  for (const Share& share : list) {
    if (share.writeback.conflicts == 0) continue;
    // The count is unsigned but the text argument is signed, so it is capped at INT64_MAX instead
    // of turning negative.
    std::string text = i18n::translate_with_args(
        "windows.sync.conflictsBanner",
        {static_cast<std::int64_t>(std::min<uint64_t>(share.writeback.conflicts, INT64_MAX)), i18n::display_path(share.path)});
    out.push_back(troubleshoot_banner(std::move(text), "windows.sync.showConflicts"));
  }
  for (const Share& share : list) {
    // A failed share already has its banner above, and one without a sync record has no progress
    // to show.
    if (share.state == "failed" || !share.sync || share.sync->initial_done) continue;
    auto [files, bytes] = format_share_progress(share);
    out.push_back(troubleshoot_banner(
        i18n::translate_with_args("windows.sync.copyingBanner", {i18n::display_path(share.path), files, bytes}),
        std::nullopt));
  }
  return out;
}

std::vector<BannerVM> share_banners(const VmState& vm) { return build_share_banners(vm, shares_snapshot().shares); }

}  // namespace pemrow::shares
