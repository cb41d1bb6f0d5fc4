#pragma once
// The warning banners of the mirrored folders that need attention (failed, write-back failing,
// very large, conflict copies, first copy in progress), placed by the hub after its readiness
// banners, and the two small pieces the shares card shares with them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/records/share.h"
#include "app-windows/model/views/banner_view.h"

namespace pemrow::shares {

// A warning with the action "troubleshoot" titled by `action_key`, or without an action.
BannerVM troubleshoot_banner(std::string text, std::optional<std::string> action_key);

// The copy progress as (files, bytes) texts; zeros without a sync record.
std::pair<std::string, std::string> format_share_progress(const Share& share);

std::vector<BannerVM> build_share_banners(const VmState& vm, const std::optional<std::vector<Share>>& shares);
// The same over the process's shares state.
std::vector<BannerVM> share_banners(const VmState& vm);

}  // namespace pemrow::shares
