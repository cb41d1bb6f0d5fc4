/*
 * Plain aggregates, nested by value, each paired with a describe() overload that lists its members
 * under the names they are written with. Presenters fill the structs, and the JSON code walks the
 * tables to turn a view into text or a value tree. A struct and its table have to change together.
 * Some presenters fill these types by position, so the order of the members matters too.
 */
#pragma once
// The view parts the hub publishes (containers, sidebar, listArea, inspector, panel, banner) and the
// toast payload. Every text in them is already translated. The hub turns them into value trees whose
// members come out in byte order of their names; only the toast is written in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/json/value.h"

#include "app-windows/hub/records/container_summary.h"
#include "app-windows/hub/records/stats_tick.h"
#include "app-windows/hub/records/view_enums.h"
#include "app-windows/hub/records/vm_state.h"

namespace pemrow {

// port_chip() fills this by position: the text of both ports, such as 8080 and 80 with an arrow
// between them, then the port's address, then whether that address counts as exposed.
struct PortChipVM {
  std::string port;
  std::optional<std::string> bind;
  bool remote = false;
};

// Plain numbers that start at zero, so an unfilled count is written as 0 and cannot be told from a
// real zero.
struct FilterCounts {
  uint64_t all = 0;
  uint64_t running = 0;
  uint64_t stopped = 0;
  uint64_t healthy = 0;
  uint64_t unhealthy = 0;
};

// Held as an optional by the container list, where its absence is written as null.
struct EmptyVM {
  std::string title;
  std::string body;
  bool clearable = false;
};

// RowCache keeps the list's rows as written text and compares the inputs they come from, not this
// struct. A new member that draws on some other input needs that input in the comparison of
// RowCache::row() too, or the old text stays on screen.
struct ContainerRowVM {
  std::string id;
  std::string title;
  std::string subtitle;
  StateRole dot = StateRole::stopped;
  std::string state;
  std::string status;
  // The badge and its role are separate optionals, and nothing in the type keeps them together.
  std::optional<std::string> badge;
  std::optional<StateRole> badgeRole;
  bool oom = false;
  // Optional so that exit code 0 differs from having no exit code.
  std::optional<int64_t> exitCode;
  std::vector<PortChipVM> chips;
  uint64_t more_ports = 0;
  // The readings are finished texts, not numbers, so they cannot be sorted or added up from here.
  std::string cpu;
  std::string mem;
  std::vector<std::string> actions;
  bool selected = false;
};

// A group carries its rows by value, so copying a group copies each row with it.
struct ContainerGroupVM {
  std::string project;
  std::optional<std::string> folder;
  StateRole dot = StateRole::stopped;
  // A finished text, unlike the numeric count of PanelRunningVM.
  std::string count;
  std::optional<std::string> meta;
  std::optional<StateRole> metaRole;
  // Independent of `rows`: the type allows a collapsed group to carry its rows or to leave them
  // out.
  bool collapsed = false;
  std::vector<std::string> actions;
  std::vector<ContainerRowVM> rows;
};

// The rows sit in two places, inside `groups` and directly in `other`, so code that looks for a
// container has to search both. The filter, search text and sort order travel with them.
struct ContainerListVM {
  ContainerFilter filter = ContainerFilter::all;
  std::string search;
  ContainerSort sort = ContainerSort::name;
  FilterCounts counts;
  std::vector<ContainerGroupVM> groups;
  std::vector<ContainerRowVM> other;
  std::optional<EmptyVM> empty;
};

struct SidebarVM {
  // The optional applies to all four names. A count that is absent is written as null, which
  // differs from 0.
  std::optional<uint64_t> containers, images, volumes, networks;
};

// What readiness_view() returns for a readiness problem. `kind` and the actions are strings, so
// the compiler does not catch a misspelt one.
struct ListAreaVM {
  std::string kind;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
};

// A series of samples and the top of its scale.
struct Ring {
  // A missing sample keeps its place as null: 1.0, none, 3.0 is a series of three, so the later
  // samples do not shift.
  std::vector<std::optional<double>> samples;
  // Stays 0 unless it is set, so code that divides by it has to allow for that.
  double scale_max = 0;
};

// The title is for display and the action is an identifier. The button is disabled unless its
// maker enables it.
struct ActionButtonVM {
  std::string title;
  std::string action;
  bool enabled = false;
};

// The head of the inspector, where `buttons` carry their own enabled state and `open` is a list of
// plain strings.
struct InspectorHeaderVM {
  std::string title;
  std::string subtitle;
  StateRole dot = StateRole::stopped;
  std::string state;
  std::vector<std::string> open;
  std::vector<ActionButtonVM> buttons;
};

// One type serves all kinds of card: `kind`, `label` and `value` always hold something, and the
// optionals are set only where a kind uses them.
struct InspectorCardVM {
  // The sync card is attached to the first card whose kind is `mounts`, so a card left at this
  // default is passed over.
  CardKind kind = CardKind::identity;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::optional<StateRole> role;
  // An optional list has two empty states: absent is written as null, a list without chips as an
  // empty array.
  std::optional<std::vector<PortChipVM>> chips;
  std::optional<uint64_t> more;
  std::optional<std::vector<std::string>> lines;
  std::optional<std::string> copy;
  std::optional<uint64_t> samples;
  std::optional<bool> recreate;
  std::optional<std::string> note;
  std::optional<std::string> command;
  std::optional<std::string> subtitle;
  std::optional<std::string> folder;
  std::optional<std::string> fullID;
  // As a value tree it needs no definition of SyncCardVM here. build_sync_card() fills it and
  // leaves it absent when the container has no sync card.
  std::optional<nlohmann::json> sync;  // the shares' sync card, already a value tree
};

// Wraps the list so that it is written as an object with a "cards" member, not as a bare array.
// The order counts, since build_sync_card() takes the first mounts card.
struct OverviewVM {
  std::vector<InspectorCardVM> cards;
};

// `ring` is optional here, so a chart without a series is written with null, which differs from a
// ring that has no samples.
struct ChartVM {
  ChartKind kind = ChartKind::cpu;
  std::string label;
  std::string text;
  std::optional<std::string> detail;
  std::optional<Ring> ring;
};

// `running` and `charts` are set separately; the type does not empty the charts when `running` is
// false.
struct StatsVM {
  bool running = false;
  std::vector<ChartVM> charts;
};

// Everything shown for one container, identified by `id`. The parts are held by value and are
// always written, even when they still have their defaults.
struct InspectorVM {
  std::string id;
  InspectorHeaderVM header;
  OverviewVM overview;
  StatsVM stats;
};

// troubleshoot_banner() fills this by position with the title first. Both members are strings, so
// swapping them here would still compile and would put the identifier on the button.
struct BannerActionVM {
  std::string title;
  std::string action;
};

// troubleshoot_banner() also fills this by position: text, severity, action.
struct BannerVM {
  std::string text;
  // The default is the gravest reading, so a milder banner has to say so, as the share banners do
  // with `warning`.
  Severity severity = Severity::error;
  std::optional<BannerActionVM> action;
};

// `running` and `projects` are optional texts here, not to be confused with the PanelRunningVM
// object that PanelVM also calls `running`.
struct PanelHeaderVM {
  std::string title;
  std::optional<std::string> label;
  StateRole dot = StateRole::stopped;
  bool pulsing = false;
  std::optional<std::string> running;
  std::optional<std::string> projects;
  bool start = false;
};

// Unlike a chart, a tile always has a ring; without data it is written with no samples and a scale
// of 0.
struct TileVM {
  std::string label;
  std::string value;
  TileSeries series = TileSeries::cpu;
  std::optional<std::string> tooltip;
  Ring ring;
};

// Has room for one port chip where ContainerRowVM has a list, with a number beside it in `more`.
struct PanelRowVM {
  std::string id;
  std::string title;
  bool paused = false;
  std::optional<PortChipVM> chip;
  uint64_t more = 0;
  std::string cpu;
  std::string mem;
  std::string net;
  std::optional<std::string> netTooltip;
};

// The project may be absent, but the title is always written, so a group without a project still
// has a heading.
struct PanelGroupVM {
  std::optional<std::string> project;
  std::string title;
  std::string count;
  std::vector<PanelRowVM> rows;
};

// `count` and `more` are stored numbers that nothing here derives from `groups`, so whoever fills
// the groups has to keep them in step.
struct PanelRunningVM {
  uint64_t count = 0;
  std::vector<PanelGroupVM> groups;
  uint64_t more = 0;
};

// Disabled and with the `open` symbol until set otherwise; a missing shortcut is written as null.
struct QuickActionVM {
  std::string title;
  QuickSymbol symbol = QuickSymbol::open;
  std::optional<std::string> shortcut;
  std::string action;
  bool enabled = false;
};

// The whole panel in one value. `quit` stands apart from `quick_actions`, so code that goes
// through the actions does not meet it.
struct PanelVM {
  PanelHeaderVM header;
  // A list in spite of its singular name; no banners are written as an empty array.
  std::vector<BannerVM> banner;
  // Absent tiles are written as null and an empty list as an empty array, so the two can be told
  // apart.
  std::optional<std::vector<TileVM>> tiles;
  PanelRunningVM running;
  std::vector<QuickActionVM> quick_actions;
  QuickActionVM quit;
};

// An ordinary message unless `error` is set.
struct ToastVM {
  std::string text;
  bool error = false;
};

// Member tables: every member is written (absent ones as null); as value trees the names come
// out in byte order.
constexpr auto describe(json::Tag<PortChipVM>) {
  using namespace json;
  // Each written name is a string apart from the member pointer beside it. Renaming a member in
  // C++ alone leaves the output as it was, while changing the string changes what readers of the
  // view must look for. A member missing from the table is not written at all.
  return record<PortChipVM>("PortChipVM",
                              defaulted("port", &PortChipVM::port),
                              defaulted("bind", &PortChipVM::bind),
                              defaulted("remote", &PortChipVM::remote));
}

// The overload stays in the namespace of its type, where argument-dependent lookup reaches it
// through the template argument of the tag.
constexpr auto describe(json::Tag<FilterCounts>) {
  using namespace json;
  return record<FilterCounts>("FilterCounts",
                              defaulted("all", &FilterCounts::all),
                              defaulted("running", &FilterCounts::running),
                              defaulted("stopped", &FilterCounts::stopped),
                              defaulted("healthy", &FilterCounts::healthy),
                              defaulted("unhealthy", &FilterCounts::unhealthy));
}

constexpr auto describe(json::Tag<EmptyVM>) {
  using namespace json;
  return record<EmptyVM>("EmptyVM",
                              defaulted("title", &EmptyVM::title),
                              defaulted("body", &EmptyVM::body),
                              defaulted("clearable", &EmptyVM::clearable));
}

// The written names mix two styles, `badgeRole` and `exitCode` beside `more_ports`, and have to be
// kept letter for letter. In a value tree the order here has no effect: `actions` comes first and
// `title` last.
constexpr auto describe(json::Tag<ContainerRowVM>) {
  using namespace json;
  return record<ContainerRowVM>("ContainerRowVM",
                              defaulted("id", &ContainerRowVM::id),
                              defaulted("title", &ContainerRowVM::title),
                              defaulted("subtitle", &ContainerRowVM::subtitle),
                              defaulted("dot", &ContainerRowVM::dot),
                              defaulted("state", &ContainerRowVM::state),
                              defaulted("status", &ContainerRowVM::status),
                              defaulted("badge", &ContainerRowVM::badge),
                              defaulted("badgeRole", &ContainerRowVM::badgeRole),
                              defaulted("oom", &ContainerRowVM::oom),
                              defaulted("exitCode", &ContainerRowVM::exitCode),
                              defaulted("chips", &ContainerRowVM::chips),
                              defaulted("more_ports", &ContainerRowVM::more_ports),
                              defaulted("cpu", &ContainerRowVM::cpu),
                              defaulted("mem", &ContainerRowVM::mem),
                              defaulted("actions", &ContainerRowVM::actions),
                              defaulted("selected", &ContainerRowVM::selected));
}

// `meta` sorts directly before `metaRole`, since a name comes before a longer one that begins with
// it.
constexpr auto describe(json::Tag<ContainerGroupVM>) {
  using namespace json;
  return record<ContainerGroupVM>("ContainerGroupVM",
                              defaulted("project", &ContainerGroupVM::project),
                              defaulted("folder", &ContainerGroupVM::folder),
                              defaulted("dot", &ContainerGroupVM::dot),
                              defaulted("count", &ContainerGroupVM::count),
                              defaulted("meta", &ContainerGroupVM::meta),
                              defaulted("metaRole", &ContainerGroupVM::metaRole),
                              defaulted("collapsed", &ContainerGroupVM::collapsed),
                              defaulted("actions", &ContainerGroupVM::actions),
                              defaulted("rows", &ContainerGroupVM::rows));
}

// The tables of the groups and rows are applied in turn for the nested members, so only the list's
// own members belong here.
constexpr auto describe(json::Tag<ContainerListVM>) {
  using namespace json;
  return record<ContainerListVM>("ContainerListVM",
                              defaulted("filter", &ContainerListVM::filter),
                              defaulted("search", &ContainerListVM::search),
                              defaulted("sort", &ContainerListVM::sort),
                              defaulted("counts", &ContainerListVM::counts),
                              defaulted("groups", &ContainerListVM::groups),
                              defaulted("other", &ContainerListVM::other),
                              defaulted("empty", &ContainerListVM::empty));
}

// In the value tree `networks` comes before `volumes`, the other way round from the declaration.
constexpr auto describe(json::Tag<SidebarVM>) {
  using namespace json;
  return record<SidebarVM>("SidebarVM",
                              defaulted("containers", &SidebarVM::containers),
                              defaulted("images", &SidebarVM::images),
                              defaulted("volumes", &SidebarVM::volumes),
                              defaulted("networks", &SidebarVM::networks));
}

constexpr auto describe(json::Tag<ListAreaVM>) {
  using namespace json;
  return record<ListAreaVM>("ListAreaVM",
                              defaulted("kind", &ListAreaVM::kind),
                              defaulted("title", &ListAreaVM::title),
                              defaulted("body", &ListAreaVM::body),
                              defaulted("actions", &ListAreaVM::actions));
}

// A missing sample is written as null inside the array, so the length of the array is the number
// of places.
constexpr auto describe(json::Tag<Ring>) {
  using namespace json;
  return record<Ring>("Ring",
                              defaulted("samples", &Ring::samples),
                              defaulted("scale_max", &Ring::scale_max));
}

constexpr auto describe(json::Tag<ActionButtonVM>) {
  using namespace json;
  return record<ActionButtonVM>("ActionButtonVM",
                              defaulted("title", &ActionButtonVM::title),
                              defaulted("action", &ActionButtonVM::action),
                              defaulted("enabled", &ActionButtonVM::enabled));
}

constexpr auto describe(json::Tag<InspectorHeaderVM>) {
  using namespace json;
  return record<InspectorHeaderVM>("InspectorHeaderVM",
                              defaulted("title", &InspectorHeaderVM::title),
                              defaulted("subtitle", &InspectorHeaderVM::subtitle),
                              defaulted("dot", &InspectorHeaderVM::dot),
                              defaulted("state", &InspectorHeaderVM::state),
                              defaulted("open", &InspectorHeaderVM::open),
                              defaulted("buttons", &InspectorHeaderVM::buttons));
}

// Of the 17 members, 14 are optional, so a card with only a kind, a label and a value is written
// with 14 nulls. `sync` is already a value tree whose member names come from the tables in
// sync_card.h.
constexpr auto describe(json::Tag<InspectorCardVM>) {
  using namespace json;
  return record<InspectorCardVM>("InspectorCardVM",
                              defaulted("kind", &InspectorCardVM::kind),
                              defaulted("label", &InspectorCardVM::label),
                              defaulted("value", &InspectorCardVM::value),
                              defaulted("detail", &InspectorCardVM::detail),
                              defaulted("role", &InspectorCardVM::role),
                              defaulted("chips", &InspectorCardVM::chips),
                              defaulted("more", &InspectorCardVM::more),
                              defaulted("lines", &InspectorCardVM::lines),
                              defaulted("copy", &InspectorCardVM::copy),
                              defaulted("samples", &InspectorCardVM::samples),
                              defaulted("recreate", &InspectorCardVM::recreate),
                              defaulted("note", &InspectorCardVM::note),
                              defaulted("command", &InspectorCardVM::command),
                              defaulted("subtitle", &InspectorCardVM::subtitle),
                              defaulted("folder", &InspectorCardVM::folder),
                              defaulted("fullID", &InspectorCardVM::fullID),
                              defaulted("sync", &InspectorCardVM::sync));
}

// The single member still needs its table, because it gives the object its "cards" name.
constexpr auto describe(json::Tag<OverviewVM>) {
  using namespace json;
  return record<OverviewVM>("OverviewVM",
                              defaulted("cards", &OverviewVM::cards));
}

constexpr auto describe(json::Tag<ChartVM>) {
  using namespace json;
  return record<ChartVM>("ChartVM",
                              defaulted("kind", &ChartVM::kind),
                              defaulted("label", &ChartVM::label),
                              defaulted("text", &ChartVM::text),
                              defaulted("detail", &ChartVM::detail),
                              defaulted("ring", &ChartVM::ring));
}

constexpr auto describe(json::Tag<StatsVM>) {
  using namespace json;
  return record<StatsVM>("StatsVM",
                              defaulted("running", &StatsVM::running),
                              defaulted("charts", &StatsVM::charts));
}

// Three of the four members are objects with tables of their own; only `id` is a plain text.
constexpr auto describe(json::Tag<InspectorVM>) {
  using namespace json;
  return record<InspectorVM>("InspectorVM",
                              defaulted("id", &InspectorVM::id),
                              defaulted("header", &InspectorVM::header),
                              defaulted("overview", &InspectorVM::overview),
                              defaulted("stats", &InspectorVM::stats));
}

constexpr auto describe(json::Tag<BannerActionVM>) {
  using namespace json;
  return record<BannerActionVM>("BannerActionVM",
                              defaulted("title", &BannerActionVM::title),
                              defaulted("action", &BannerActionVM::action));
}

// A banner without an action, such as the one for a first copy in progress, is written with
// `action` as null.
constexpr auto describe(json::Tag<BannerVM>) {
  using namespace json;
  return record<BannerVM>("BannerVM",
                              defaulted("text", &BannerVM::text),
                              defaulted("severity", &BannerVM::severity),
                              defaulted("action", &BannerVM::action));
}

constexpr auto describe(json::Tag<PanelHeaderVM>) {
  using namespace json;
  return record<PanelHeaderVM>("PanelHeaderVM",
                              defaulted("title", &PanelHeaderVM::title),
                              defaulted("label", &PanelHeaderVM::label),
                              defaulted("dot", &PanelHeaderVM::dot),
                              defaulted("pulsing", &PanelHeaderVM::pulsing),
                              defaulted("running", &PanelHeaderVM::running),
                              defaulted("projects", &PanelHeaderVM::projects),
                              defaulted("start", &PanelHeaderVM::start));
}

constexpr auto describe(json::Tag<TileVM>) {
  using namespace json;
  return record<TileVM>("TileVM",
                              defaulted("label", &TileVM::label),
                              defaulted("value", &TileVM::value),
                              defaulted("series", &TileVM::series),
                              defaulted("tooltip", &TileVM::tooltip),
                              defaulted("ring", &TileVM::ring));
}

// `net` and `netTooltip` are separate members, and the tooltip alone may be null.
constexpr auto describe(json::Tag<PanelRowVM>) {
  using namespace json;
  return record<PanelRowVM>("PanelRowVM",
                              defaulted("id", &PanelRowVM::id),
                              defaulted("title", &PanelRowVM::title),
                              defaulted("paused", &PanelRowVM::paused),
                              defaulted("chip", &PanelRowVM::chip),
                              defaulted("more", &PanelRowVM::more),
                              defaulted("cpu", &PanelRowVM::cpu),
                              defaulted("mem", &PanelRowVM::mem),
                              defaulted("net", &PanelRowVM::net),
                              defaulted("netTooltip", &PanelRowVM::netTooltip));
}

constexpr auto describe(json::Tag<PanelGroupVM>) {
  using namespace json;
  return record<PanelGroupVM>("PanelGroupVM",
                              defaulted("project", &PanelGroupVM::project),
                              defaulted("title", &PanelGroupVM::title),
                              defaulted("count", &PanelGroupVM::count),
                              defaulted("rows", &PanelGroupVM::rows));
}

constexpr auto describe(json::Tag<PanelRunningVM>) {
  using namespace json;
  return record<PanelRunningVM>("PanelRunningVM",
                              defaulted("count", &PanelRunningVM::count),
                              defaulted("groups", &PanelRunningVM::groups),
                              defaulted("more", &PanelRunningVM::more));
}

constexpr auto describe(json::Tag<QuickActionVM>) {
  using namespace json;
  return record<QuickActionVM>("QuickActionVM",
                              defaulted("title", &QuickActionVM::title),
                              defaulted("symbol", &QuickActionVM::symbol),
                              defaulted("shortcut", &QuickActionVM::shortcut),
                              defaulted("action", &QuickActionVM::action),
                              defaulted("enabled", &QuickActionVM::enabled));
}

// The value tree runs `banner`, `header`, `quick_actions`, `quit`, `running`, `tiles`, so its
// reader has to go by name and not by the order declared here.
constexpr auto describe(json::Tag<PanelVM>) {
  using namespace json;
  return record<PanelVM>("PanelVM",
                              defaulted("header", &PanelVM::header),
                              defaulted("banner", &PanelVM::banner),
                              defaulted("tiles", &PanelVM::tiles),
                              defaulted("running", &PanelVM::running),
                              defaulted("quick_actions", &PanelVM::quick_actions),
                              defaulted("quit", &PanelVM::quit));
}

// The one table whose order shows in the output: `text` comes before `error`, where byte order
// would put `error` first. Keep it in step with the struct.
constexpr auto describe(json::Tag<ToastVM>) {
  using namespace json;
  return record<ToastVM>("ToastVM",
                              defaulted("text", &ToastVM::text),
                              defaulted("error", &ToastVM::error));
}

}  // namespace pemrow
