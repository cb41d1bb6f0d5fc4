#pragma once
// What the tray icon shows for the tray panel's latest view: a tooltip, a badge and whether the
// engine is stopped (the glyph is then dimmed).

#include <nlohmann/json.hpp>

#include <string>

#include "app-windows/theme/glyph.h"

namespace pemrow::panel {

struct TrayStatus {
  std::string tooltip;
  theme::TrayBadge badge;
  bool stopped = false;

  bool operator==(const TrayStatus&) const = default;
};

// The status of a panel view ({"header": {"title", "running", "label", "dot"}, "running":
// {"count"}}); members that are missing or of another kind read as absent.
TrayStatus tray_status_from_panel(const nlohmann::json& view);

}  // namespace pemrow::panel
