/*
 * Builds the row and header menus of the resource pages from the loaded lists, and turns a chosen
 * entry back into a sheet request. Each entry's id carries its whole command, with parts separated
 * by `|`, so nothing has to be remembered between showing a menu and handling the choice. The
 * builders and the reader must therefore agree on the order: "res", sheet, page, target.
 */
#include "app-windows/resources/resource_menus.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/resources/resource_rows.h"
#include "core/json/json.h"
#include "core/json/value.h"

namespace pemrow::resources {

namespace {

// The label is translated when the menu is built, so it is in the locale current at that moment.
MenuEntry entry(std::string id, std::string_view label_key) { return {std::move(id), i18n::translate(label_key)}; }

// Gives null both when the list is not loaded and when no item has the id. The pointer refers into
// the list itself, so it must not outlive a change to that list.
template <class T, class Key>
const T* find(const std::optional<std::vector<T>>& list, const std::string& id, Key key_of) {
  if (!list) return nullptr;
  auto found = std::find_if(list->begin(), list->end(), [&](const T& item) { return key_of(item) == id; });
  return found == list->end() ? nullptr : &*found;
}

// The id ends in `|` because a prune has no target. `kind` also forms the translation key, so it
// must be one of the page names that have such a key.
MenuEntry prune_entry(std::string_view kind) {
  return entry("res|prune|" + std::string(kind) + "|", "resources.prune." + std::string(kind) + ".menu");
}

// Splits at the first `|`: what is before it, and what follows (none when there is no `|`).
std::pair<std::string_view, std::string_view> cut(std::string_view text) {
  auto bar = text.find('|');
  // Both parts are views into the caller's text and are valid only as long as it is.
  if (bar == std::string_view::npos) return {text, {}};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

}  // namespace

std::vector<MenuEntry> row_menu_entries(const ResourcesState& state, std::string_view page, const std::string& id) {
  std::vector<MenuEntry> entries;
  if (page == "images") {
    const ImageSummary* image = find(state.images, id, [](const ImageSummary& i) { return i.id; });
    if (!image) return entries;
    auto tags = real_repo_tags(*image);
    entries.push_back(entry("copy|" + image->id, "resources.imagesPage.copyId"));
    // The copied name is the short form, "busybox:1" for "docker.io/library/busybox:1", while the
    // removal below keeps the stored tag.
    if (!tags.empty()) entries.push_back(entry("copy|" + strip_default_registry(tags[0]), "resources.imagesPage.copyName"));
    entries.push_back(MenuEntry::separator());
    // An untagged image can only be named by its id. With two or more tags, only the first is
    // removed and the image stays, so the label speaks of the tag.
    entries.push_back(entry("res|remove|images|" + (tags.empty() ? image->id : tags[0]),
                            tags.size() >= 2 ? "resources.imagesPage.removeTag" : "common.removePrompt"));
  } else if (page == "volumes") {
    const Volume* volume = find(state.volumes, id, [](const Volume& v) { return v.name; });
    if (!volume) return entries;
    entries.push_back(entry("copy|" + volume->name, "resources.volumesPage.copyName"));
    if (!volume->mountpoint.empty())
      entries.push_back(entry("copy|" + volume->mountpoint, "resources.volumesPage.copyMountpoint"));
    entries.push_back(MenuEntry::separator());
    entries.push_back(entry("res|remove|volumes|" + volume->name, "common.removePrompt"));
  } else if (page == "networks") {
    const Network* network = find(state.networks, id, [](const Network& n) { return n.id; });
    if (!network) return entries;
    entries.push_back(entry("copy|" + network->name, "resources.networksPage.copyName"));
    entries.push_back(entry("copy|" + network->id, "resources.networksPage.copyId"));
    // The engine's own networks cannot be removed.
    if (network->name != "host" && network->name != "none" && network->name != "bridge") {
      entries.push_back(MenuEntry::separator());
      entries.push_back(entry("res|remove|networks|" + network->id, "common.removePrompt"));
    }
  } else if (page == "ports") {
    const ResourceContainer* container = find(state.containers, id, [](const ResourceContainer& c) { return c.summary.id; });
    if (!container) return entries;
    // Also a container the page does not list: a menu reached by its id still stops or kills it.
    entries = port_row_menu_items(container_from_summary(container->summary));
  }
  // An unknown page reaches this point with no entries.
  return entries;
}

std::vector<MenuEntry> header_menu_entries(std::string_view page) {
  if (page == "images")
    return {entry("res|pull|images|", "resources.resourceHeaderActions.pullImage"), MenuEntry::separator(),
            prune_entry("images")};
  if (page == "volumes")
    return {entry("res|create|volumes|", "resources.resourceHeaderActions.newVolume"), MenuEntry::separator(),
            prune_entry("volumes")};
  if (page == "networks")
    return {entry("res|create|networks|", "resources.resourceHeaderActions.newNetwork"), MenuEntry::separator(),
            prune_entry("networks")};
  // A page without a list of its own to create in or pull to offers all three prunes.
  return {prune_entry("images"), prune_entry("volumes"), prune_entry("networks")};
}

std::optional<SheetRequest> read_sheet_menu_id(std::string_view id) {
  auto [first, after_first] = cut(id);
  // The first part must be exactly "res". "resx|pull|images|" is refused, and so are ids of other
  // commands such as "copy|".
  if (first != "res") return std::nullopt;
  auto [sheet, after_sheet] = cut(after_first);
  auto [page, target] = cut(after_sheet);
  // Copies the parts, since the views end with `id`. Parts that are absent become empty rather
  // than a refusal: "res|pull" gives the sheet "pull" with no page or target.
  return SheetRequest{std::string(page), std::string(sheet), std::string(target)};
}

std::string sheet_request_payload(const SheetRequest& request) {
  // nlohmann::json orders keys by name, and page, sheet, target is already alphabetical. A renamed
  // key could change the order of the payload.
  return json::write_compact(nlohmann::json{{"page", request.page}, {"sheet", request.sheet}, {"target", request.target}});
}

}  // namespace pemrow::resources
