/*
 * Builds the menus of the containers page as flat lists of entries, each with a translated label
 * and an id of parts joined by "|", such as "act|container.stop|" and the container's id. The
 * first part names the kind of command and the rest is its target. Row and group menus share one
 * table of action labels, and an action without a label there gets no entry. Removal is therefore
 * added separately, with its own id and prompt text.
 */
#include "app-windows/present/containers_menu_items.h"

#include "app-windows/present/containers_list.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"

namespace pemrow {

std::optional<std::string> web_url(const ContainerModel& model) {
  for (const PublishedPort& port : model.ports) {
    if (port.type != "tcp") continue;
    switch (port.private_port) {
      case 80: case 3000: case 4200: case 5000: case 5173: case 8000: case 8080: case 8888:
        return "http://localhost:" + std::to_string(port.public_port);
      case 443: case 8443:
        return "https://localhost:" + std::to_string(port.public_port);
      // Ends the search, so a container publishing 5432 and then 80 has no web address.
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Empty for actions the menus do not show under a label, among them "container.remove" and
// "group.remove".
std::optional<std::string> action_menu_label(std::string_view action) {
  if (action == "container.start" || action == "group.start") return i18n::translate("common.start");
  if (action == "container.stop" || action == "group.stop") return i18n::translate("common.stop");
  if (action == "container.restart" || action == "group.restart") return i18n::translate("common.restart");
  if (action == "container.kill") return i18n::translate("containers.contextMenus.kill");
  if (action == "container.pause") return i18n::translate("containers.contextMenus.pause");
  if (action == "container.unpause") return i18n::translate("containers.contextMenus.unpause");
  return std::nullopt;
}

std::vector<MenuEntry> row_menu_items(const ContainerModel& m) {
  std::vector<MenuEntry> items;
  if (is_live(m.state)) {
    for (const PublishedPort& port : m.ports) {
      if (port.type != "tcp") continue;
      // web_url also stops at the first tcp port, so this entry and the copy entry below concern
      // the same port.
      if (auto url = web_url(m)) items.push_back({"open|" + *url, i18n::translate("common.openInBrowser")});
      std::string p = std::to_string(port.public_port);
      items.push_back({"copy|localhost:" + p, i18n::translate_with_args("containers.contextMenus.copyLocalhost", {p})});
      items.push_back(MenuEntry::separator());
      // One port is enough; udp ports before it were skipped.
      break;
    }
  }
  for (const std::string& action : container_actions(m.state)) {
    if (auto label = action_menu_label(action)) items.push_back({"act|" + action + "|" + m.id, *label});
  }
  // Offered only for containers outside a Compose project.
  if (!m.project) items.push_back({"edit|" + m.id, i18n::translate("overview.environment.editAndRecreate")});
  items.push_back(MenuEntry::separator());
  items.push_back({"remove|" + m.id, i18n::translate("common.removePrompt")});
  items.push_back(MenuEntry::separator());
  items.push_back({"copy|" + m.id, i18n::translate("containers.contextMenus.copyId")});
  items.push_back({"copy|" + m.name, i18n::translate("containers.contextMenus.copyName")});
  return items;
}

// All entries are present in every case; the flags only go into their third field.
std::vector<MenuEntry> run_overflow_menu_items(bool groups, bool stoppable) {
  return {
      {"run|stopAll", i18n::translate("window.pageHost.stopAllContainers"), stoppable},
      MenuEntry::separator(),
      {"run|expandAll", i18n::translate("window.pageHost.expandAllGroups"), groups},
      {"run|collapseAll", i18n::translate("window.pageHost.collapseAllGroups"), groups},
  };
}

// The caller chooses the actions and their order, which the menu keeps.
std::vector<MenuEntry> group_menu_items(const std::string& project, const std::vector<std::string>& actions) {
  std::vector<MenuEntry> items;
  for (const std::string& action : actions) {
    if (auto label = action_menu_label(action)) items.push_back({"act|" + action + "|" + project, *label});
  }
  items.push_back(MenuEntry::separator());
  items.push_back({"remove-group|" + project, i18n::translate("common.removePrompt")});
  return items;
}

}  // namespace pemrow
