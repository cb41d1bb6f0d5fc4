#pragma once
// The native menus of the resource pages: a row's menu (copy entries, then its removal) and a
// page header's menu (pull or create, then prune), and the reading of a chosen "res|" entry back
// into the sheet request the page opens.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/model/menu_entry.h"
#include "app-windows/resources/resources_page.h"

namespace pemrow::resources {

// Entries for the row `id` of a list page or the ports page as the loaded lists hold it; none for
// a row that is not loaded or listed, or a page without row menus.
std::vector<MenuEntry> row_menu_entries(const ResourcesState& state, std::string_view page, const std::string& id);
std::vector<MenuEntry> header_menu_entries(std::string_view page);

// A chosen "res|sheet|page|target" id; the target is everything after the third "|".
struct SheetRequest {
  std::string page, sheet, target;
};
std::optional<SheetRequest> read_sheet_menu_id(std::string_view id);
// The `resources:sheet` payload: {"page", "sheet", "target"} in that order.
std::string sheet_request_payload(const SheetRequest& request);

}  // namespace pemrow::resources
