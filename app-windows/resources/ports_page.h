#pragma once
// The ports page: which host ports the running and paused containers publish, grouped by the git
// repository and checkout of their Compose working folder (else in one containers group), with
// filter chips (all, exposed), a search, folded groups, the port chips' clicks and a row's menu.
// Equal inputs give byte-equal views: groups and checkouts come in byte order of their paths and
// every sort is stable with fixed tie-breaks.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/menu_entry.h"
#include "app-windows/model/container_model.h"
#include "app-windows/resources/compose_repos.h"
#include "app-windows/resources/records/resource_enums.h"

namespace pemrow::resources {

// The ports page's settings, kept across refreshes; only its commands change them.
struct PortsSettings {
  PortsFilter filter = PortsFilter::all;
  std::string search;  // as typed
  std::optional<std::string> selected;  // container id
  std::set<std::string> collapsed;  // group ids
};

// What a port chip does: open a web address, or copy an address.
struct PortClick {
  enum Kind { open, copy } kind = copy;
  std::string value;
  bool operator==(const PortClick&) const = default;
};

// The host part of a port's address: the published address only when it is an IP literal that
// other machines reach (an IPv6 one in brackets, never with a zone); "localhost" otherwise. The
// address is the engine's text, so a name or anything with "/" or "@" never reaches a link.
std::string port_link_host(const std::optional<std::string>& address);

// Web ports open over http or https; every other port copies its address.
PortClick port_click(const PublishedPort& port);

// The page lists running and paused containers that publish ports.
bool listed_on_ports_page(const ContainerModel& container);

nlohmann::json ports_page_view(const std::vector<ResourceContainer>& containers, const GitRepos& repos,
                               const PortsSettings& settings);

// A row's menu: each port's open or copy entry (in chip order), a separator when there are any,
// then stop and kill.
std::vector<MenuEntry> port_row_menu_items(const ContainerModel& container);

}  // namespace pemrow::resources
