#pragma once
// The entries of the containers page's menus: the overflow menu, a row's menu and a group header's
// menu, with the labels of container and group actions and a container's web address.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/model/menu_entry.h"
#include "app-windows/model/container_model.h"

namespace pemrow {

// The first published tcp port alone decides: a web port gives "http(s)://localhost:" + its host port.
std::optional<std::string> web_url(const ContainerModel& model);
std::optional<std::string> action_menu_label(std::string_view action);
std::vector<MenuEntry> row_menu_items(const ContainerModel& model);
// The page's overflow menu: stop all wants a container that can be stopped, the group entries a group.
std::vector<MenuEntry> run_overflow_menu_items(bool groups, bool stoppable);
// The group header menu: the labelled actions, a separator, then the removal.
std::vector<MenuEntry> group_menu_items(const std::string& project, const std::vector<std::string>& actions);

}  // namespace pemrow
