/*
 * Builds the ports page's JSON from container summaries and the git repositories found for their
 * working folders. Containers are converted and reduced to the listed ones, then narrowed by
 * filter and search, and sorted into repository, checkout and row; those without a known
 * repository share one last group. The grouping holds pointers into the local list of models, so
 * that list must not change once grouping starts. Chips, rows and the row menu all get their
 * action from the same click rule, so they agree on what a port does.
 */
#include "app-windows/resources/ports_page.h"

#include <arpa/inet.h>

#include <algorithm>
#include <map>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "core/json/json.h"
#include "core/text/unicode_lower.h"
#include "core/text/unicode_space.h"

namespace pemrow::resources {

namespace {

constexpr std::string_view dot_separator = " \u00B7 ";

// Sixteen bytes hold the larger of the two results, an IPv6 address. inet_pton returns 1 just for
// a complete literal of the given family, so host names and text with a zone such as
// "fe80::1%eth0" fail.
bool is_ip_literal(const std::string& text, int family) {
  unsigned char bytes[16];
  return ::inet_pton(family, text.c_str(), bytes) == 1;
}

bool is_exposed(const ContainerModel& container) {
  return std::any_of(container.ports.begin(), container.ports.end(),
                     [](const PublishedPort& p) { return i18n::is_exposed_address(p.ip); });
}

// A container without ports would yield 65535 and sort last.
std::uint16_t lowest_host_port(const ContainerModel& container) {
  std::uint16_t lowest = 65535;
  for (const PublishedPort& p : container.ports) lowest = std::min(lowest, p.public_port);
  return lowest;
}

// Containers go by lowest host port, then title, then id. The id settles equal titles, so the
// result does not depend on the order in which the engine listed them.
bool compare_port_rows(const ContainerModel* a, const ContainerModel* b) {
  std::uint16_t pa = lowest_host_port(*a), pb = lowest_host_port(*b);
  if (pa != pb) return pa < pb;
  const std::string &ta = container_title(*a), &tb = container_title(*b);
  if (ta != tb) return ta < tb;
  return a->id < b->id;
}

// Works on its own copy, leaving the model's ports untouched. Ports that share both numbers, such
// as IPv4 and IPv6 bindings of one port, keep their given order.
std::vector<PublishedPort> chip_order(std::vector<PublishedPort> ports) {
  std::stable_sort(ports.begin(), ports.end(), [](const PublishedPort& a, const PublishedPort& b) {
    return std::tie(a.public_port, a.private_port) < std::tie(b.public_port, b.private_port);
  });
  return ports;
}

// The "|" between fields stops a search from matching across the end of one and the start of the
// next. The text is lower-cased, so the needle has to be too.
std::string search_text(const ContainerModel& c) {
  std::string text = container_title(c) + "|" + c.name + "|" + c.project.value_or("") + "|" + c.id + "|" + c.image;
  for (const PublishedPort& p : c.ports) text += "|" + std::to_string(p.private_port) + "|" + std::to_string(p.public_port);
  return text::unicode_lower(text);
}

nlohmann::json click_json(const PortClick& click) {
  return {{"kind", click.kind == PortClick::open ? "open" : "copy"}, {"value", click.value}};
}

std::string click_label(const PortClick& click) {
  return i18n::translate_with_args(click.kind == PortClick::open ? "ports.portsDetail.open2" : "ports.portsComponents.copy",
                                   {click.value});
}

// Host port comes first: 8080 published for container port 80 reads "8080 → 80", with thin spaces
// around the arrow.
std::string chip_port_text(const PublishedPort& port) {
  std::string text = std::to_string(port.public_port) + "\u2009\u2192\u2009" + std::to_string(port.private_port);
  if (port.type == "udp") text += "/udp";
  return text;
}

nlohmann::json port_chip(const PublishedPort& port) {
  PortClick click = port_click(port);
  return {{"bind", port.ip.value_or("0.0.0.0")},
          {"click", click_json(click)},
          {"help", click_label(click)},
          {"port", chip_port_text(port)},
          {"remote", i18n::is_exposed_address(port.ip)}};
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// `group_label` is the title of the surrounding group, or none in the containers group; it serves
// to leave out a project name the group already shows.
nlohmann::json port_row(const ContainerModel& c, const std::optional<std::string>& group_label,
                        const std::optional<std::string>& selected) {
  std::vector<PublishedPort> ports = chip_order(c.ports);
  nlohmann::json chips = nlohmann::json::array();
  for (const PublishedPort& p : ports) chips.push_back(port_chip(p));

  bool paused = c.state == ContainerState::paused;
  std::string status = i18n::translate(paused ? "common.paused" : "common.running");
  std::string subtitle;
  if (!c.project) {
    subtitle = c.image;
  } else {
    std::vector<std::string> parts;
    // For service "web" in project "shop", a container named "shop-web-1" gets the subtitle
    // "shop-web-1" inside a group titled "shop", and "shop-web-1 · shop" in the containers group.
    // If the name equals the service and the group equals the project, the subtitle is empty and
    // the compact line holds the status alone.
    if (c.service && c.name != *c.service) parts.push_back(c.name);
    if (group_label != c.project) parts.push_back(*c.project);
    subtitle = join(parts, dot_separator);
  }
  std::string compact = subtitle.empty() ? status : status + std::string(dot_separator) + subtitle;

  nlohmann::json more = nullptr, more_help = nullptr;
  bool more_remote = false, remote = false;
  // `remote` covers all chips, `more_remote` just those after the first, so the folded part can
  // carry its own warning.
  for (std::size_t i = 0; i < chips.size(); ++i) {
    bool r = chips[i]["remote"].get<bool>();
    remote = remote || r;
    if (i > 0) more_remote = more_remote || r;
  }
  // The first chip stands for itself and the rest are summed up: three ports give "+2" and a help
  // text with two lines.
  if (chips.size() >= 2) {
    more = "+" + std::to_string(chips.size() - 1);
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < chips.size(); ++i)
      lines.push_back(i18n::translate_with_args("ports.portsPresenter.portOnAddress",
                                                {chips[i]["port"].get<std::string>(), chips[i]["bind"].get<std::string>()}));
    more_help = join(lines, "\n");
  }
  return {{"chips", std::move(chips)},
          {"compact_line", compact},
          {"dot", paused ? "paused" : "running"},
          {"id", c.id},
          {"more", more},
          {"more_help", more_help},
          {"more_remote", more_remote},
          {"remote", remote},
          {"selected", selected == c.id},
          {"status", status},
          {"stop_help", i18n::translate("ports.portsPage.stopTheContainer")},
          {"subtitle", subtitle},
          {"title", container_title(c)}};
}

// Counts rows, not ports: a container with two exposed ports adds one. The result is null when no
// row is exposed.
nlohmann::json exposed_ports_note(const nlohmann::json& rows) {
  auto n = std::count_if(rows.begin(), rows.end(), [](const nlohmann::json& row) { return row["remote"].get<bool>(); });
  if (n == 0) return nullptr;
  return i18n::translate_with_args("ports.portsPage.exposed2", {std::to_string(n)});
}

std::string container_count(std::size_t n) { return i18n::count_text(static_cast<std::int64_t>(n), "container"); }

struct Checkout {
  GitRepo record;
  // Not owned: these point into the list of models in ports_page_view.
  std::vector<const ContainerModel*> containers;
};
struct Repository {
  // Taken from the first container seen in the repository; its checkout fields may therefore
  // belong to any of the checkouts, and only the repository's name and path are read from it.
  GitRepo record;
  std::map<std::string, Checkout> checkouts;  // by worktree path, in byte order
};

nlohmann::json repository_group(const Repository& repo, const PortsSettings& settings) {
  struct Block {
    nlohmann::json vm;
    bool main;
    std::string title;
  };
  std::vector<Block> blocks;
  nlohmann::json all_rows = nlohmann::json::array();
  for (const auto& [path, checkout] : repo.checkouts) {
    auto containers = checkout.containers;
    std::stable_sort(containers.begin(), containers.end(), compare_port_rows);
    nlohmann::json rows = nlohmann::json::array();
    for (const ContainerModel* c : containers) {
      rows.push_back(port_row(*c, repo.record.repo_name, settings.selected));
      // The copy collects rows across checkouts, so the count and the exposed note describe the
      // whole repository.
      all_rows.push_back(rows.back());
    }
    // The main checkout is the one whose folder is the repository itself. Its path is left null
    // because the group's meta line already gives it.
    bool main = checkout.record.worktree_path == repo.record.repo_path;
    blocks.push_back({{{"branch", checkout.record.head_branch ? nlohmann::json(*checkout.record.head_branch) : nlohmann::json(nullptr)},
                       {"path", main ? nlohmann::json(nullptr) : nlohmann::json(i18n::display_path(checkout.record.worktree_path))},
                       {"rows", std::move(rows)},
                       {"title", checkout.record.worktree_name}},
                      main,
                      checkout.record.worktree_name});
  }
  // Main checkout first, then by name; equal names keep the map's path order.
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    if (a.main != b.main) return a.main;
    return a.title < b.title;
  });
  std::string meta = i18n::display_path(repo.record.repo_path);
  // With a single checkout there are no worktree headings to show the branch, so it joins the path
  // in the meta line.
  if (blocks.size() == 1 && !blocks[0].vm["branch"].is_null())
    meta += std::string(dot_separator) + blocks[0].vm["branch"].get<std::string>();
  nlohmann::json worktrees = nlohmann::json::array();
  for (Block& block : blocks) worktrees.push_back(std::move(block.vm));
  // The prefix keeps repository ids apart from the fixed "containers" id. Folding is looked up by
  // this id, so changing its form would lose the groups the user has folded.
  std::string id = "repo:" + repo.record.repo_path;
  return {{"collapsed", settings.collapsed.contains(id)},
          {"count", container_count(all_rows.size())},
          {"exposed", exposed_ports_note(all_rows)},
          {"exposed_help", i18n::translate("ports.portsPage.reachableFromOtherMachinesOnYourNetwork")},
          {"id", id},
          {"kind", "repo"},
          {"meta", meta},
          {"rows", nlohmann::json::array()},
          {"show_worktrees", blocks.size() > 1},
          {"title", repo.record.repo_name},
          {"worktrees", std::move(worktrees)}};
}

}  // namespace

std::string port_link_host(const std::optional<std::string>& address) {
  // Wildcard addresses say where the engine listens and are no destination to connect to, so they
  // become "localhost" before the exposure check.
  if (!address || address->empty() || *address == "0.0.0.0" || *address == "::") return "localhost";
  if (!i18n::is_exposed_address(*address)) return "localhost";
  if (is_ip_literal(*address, AF_INET)) return *address;
  // Brackets separate the colons of an IPv6 address from the one before the port, as in
  // "[2001:db8::1]:8080".
  if (is_ip_literal(*address, AF_INET6)) return "[" + *address + "]";
  return "localhost";
}

PortClick port_click(const PublishedPort& port) {
  std::string address = port_link_host(port.ip) + ":" + std::to_string(port.public_port);
  if (port.type == "tcp") {
    switch (port.private_port) {
      case 80: case 3000: case 4200: case 5000: case 5173: case 8000: case 8080: case 8888:
        return {PortClick::open, "http://" + address};
      case 443: case 8443:
        return {PortClick::open, "https://" + address};
      default:
        break;
    }
  }
  return {PortClick::copy, address};
}

bool listed_on_ports_page(const ContainerModel& container) {
  bool live = container.state == ContainerState::running || container.state == ContainerState::paused;
  return live && !container.ports.empty();
}

nlohmann::json ports_page_view(const std::vector<ResourceContainer>& containers, const GitRepos& repos,
                               const PortsSettings& settings) {
  // Filled completely before any pointer is taken, since a later push_back could move the models
  // and leave the groups pointing at freed memory.
  std::vector<ContainerModel> listed;
  for (const ResourceContainer& rc : containers) {
    ContainerModel model = container_from_summary(rc.summary);
    if (listed_on_ports_page(model)) listed.push_back(std::move(model));
  }
  // Counted before filter and search, so the chip keeps its number while the user narrows the
  // page.
  auto exposed_count = std::count_if(listed.begin(), listed.end(), [](const ContainerModel& c) { return is_exposed(c); });
  std::string needle = text::unicode_lower(text::trim_unicode_space(settings.search));

  std::map<std::string, Repository> repositories;  // by repository path, in byte order
  std::vector<const ContainerModel*> ungrouped;
  for (const ContainerModel& c : listed) {
    if (settings.filter == PortsFilter::exposed && !is_exposed(c)) continue;
    if (!needle.empty() && search_text(c).find(needle) == std::string::npos) continue;
    const GitRepo* repo = nullptr;
    if (c.working_folder) {
      auto found = repos.find(*c.working_folder);
      // A folder can be in the map with no repository as its value; its containers go to the
      // ungrouped list, like those whose folder is not found.
      if (found != repos.end() && found->second) repo = &*found->second;
    }
    if (!repo) {
      ungrouped.push_back(&c);
      continue;
    }
    // try_emplace keeps an existing entry, so later containers join the repository and checkout
    // already there instead of replacing them.
    Repository& r = repositories.try_emplace(repo->repo_path, Repository{*repo, {}}).first->second;
    r.checkouts.try_emplace(repo->worktree_path, Checkout{*repo, {}}).first->second.containers.push_back(&c);
  }

  std::vector<nlohmann::json> repo_groups;
  for (const auto& [path, repo] : repositories) repo_groups.push_back(repository_group(repo, settings));
  // Titles compare without case. Two repositories with the same name are told apart by id, which
  // is unique as it holds the path that keys the map.
  std::stable_sort(repo_groups.begin(), repo_groups.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    std::string ta = text::unicode_lower(a["title"].get<std::string>()), tb = text::unicode_lower(b["title"].get<std::string>());
    if (ta != tb) return ta < tb;
    return a["id"].get<std::string>() < b["id"].get<std::string>();
  });
  nlohmann::json groups = nlohmann::json::array();
  for (auto& group : repo_groups) groups.push_back(std::move(group));
  // Appended after the sort, so this group stays last whatever the repositories are called.
  if (!ungrouped.empty()) {
    std::stable_sort(ungrouped.begin(), ungrouped.end(), compare_port_rows);
    nlohmann::json rows = nlohmann::json::array();
    for (const ContainerModel* c : ungrouped) rows.push_back(port_row(*c, std::nullopt, settings.selected));
    // Braced initialisers run left to right, so the count and the exposed note are computed before
    // `rows` is moved from. Keep "rows" after them.
    groups.push_back({{"collapsed", settings.collapsed.contains("containers")},
                      {"count", container_count(rows.size())},
                      {"exposed", exposed_ports_note(rows)},
                      {"exposed_help", i18n::translate("ports.portsPage.reachableFromOtherMachinesOnYourNetwork")},
                      {"id", "containers"},
                      {"kind", "containers"},
                      {"meta", i18n::translate("ports.portsPresenter.publishedByContainers")},
                      {"rows", std::move(rows)},
                      {"show_worktrees", false},
                      {"title", i18n::translate("common.containers")},
                      {"worktrees", nlohmann::json::array()}});
  }

  nlohmann::json empty = nullptr;
  if (groups.empty()) {
    bool filtered = settings.filter == PortsFilter::exposed || !needle.empty();
    // "No match" needs something to have been hidden. If no container is listed at all, the page
    // says nothing is listening even with a filter set, though "filtered" still tells that one is
    // active.
    if (filtered && !listed.empty())
      empty = {{"body", nullptr}, {"filtered", true}, {"title", i18n::translate("ports.portsPage.noListenersMatch")}};
    else
      empty = {{"body", i18n::translate("windows.ports.emptyBody")},
               {"filtered", filtered},
               {"title", i18n::translate("ports.portsPage.nothingIsListening")}};
  }
  nlohmann::json chips = nlohmann::json::array();
  chips.push_back({{"count", nullptr}, {"globe", false}, {"id", "all"}, {"title", i18n::translate("common.all")}});
  chips.push_back({{"count", exposed_count}, {"globe", true}, {"id", "exposed"}, {"title", i18n::translate("ports.portsPage.exposed")}});
  // `stop_all_enabled` follows the full list, so it stays true when the filter or search hides
  // every row.
  return {{"chips", std::move(chips)},
          {"clear_filters", i18n::translate("common.clearFilters")},
          {"empty", std::move(empty)},
          {"filter", json::variant_name(settings.filter)},
          {"groups", std::move(groups)},
          {"note", i18n::translate("windows.ports.note")},
          {"placeholder", i18n::translate("windows.ports.searchPlaceholder")},
          {"search", settings.search},
          {"stop_all", i18n::translate("ports.portsComponents.stopAll")},
          {"stop_all_enabled", !listed.empty()},
          {"stop_all_help", i18n::translate("present.vMPresenter.stopAllContainers")}};
}

std::vector<MenuEntry> port_row_menu_items(const ContainerModel& container) {
  std::vector<MenuEntry> entries;
  for (const PublishedPort& port : chip_order(container.ports)) {
    PortClick click = port_click(port);
    entries.push_back({(click.kind == PortClick::open ? "open|" : "copy|") + click.value, click_label(click)});
  }
  if (!entries.empty()) entries.push_back(MenuEntry::separator());
  entries.push_back({"act|container.stop|" + container.id, i18n::translate("common.stop")});
  entries.push_back({"act|container.kill|" + container.id, i18n::translate("ports.portsComponents.kill")});
  return entries;
}

}  // namespace pemrow::resources
