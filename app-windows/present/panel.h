#pragma once
// The tray panel's whole view: header, banners, usage tiles, running containers under a row budget,
// quick actions and quit.

#include <vector>

#include "app-windows/model/hub_state.h"
#include "app-windows/model/views/panel_view.h"

namespace pemrow {

// `banners` are the engine and share banners of this snapshot (the hub's banner part).
PanelVM present_panel(const HubState& state, std::vector<BannerVM> banners);

}  // namespace pemrow
