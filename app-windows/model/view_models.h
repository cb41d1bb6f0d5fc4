/*
 * Holds plain value types for what the pages display and, for each, a describe table that names
 * the members to write. Small types nest into larger ones: chips into rows, rows into groups,
 * groups into the list; cards and charts go into the inspector, tiles and rows into the panel.
 * Nothing is computed here, so whoever fills a value supplies finished texts, roles and counts. A
 * struct and its table must change together, and a new member takes its place in the table by its
 * JSON name, not by its place in the struct.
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

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"

namespace pemrow {

// The port is text, not a number. List rows, inspector cards and panel rows share this type, so a
// change here reaches all three.
struct PortChipVM {
  std::string port;
  std::optional<std::string> bind;
  bool remote = false;
};

// One number for each ContainerFilter variant, under the same name; a new filter needs a new
// member here and in the table.
struct FilterCounts {
  uint64_t all = 0;
  uint64_t running = 0;
  uint64_t stopped = 0;
  uint64_t healthy = 0;
  uint64_t unhealthy = 0;
};

struct EmptyVM {
  std::string title;
  std::string body;
  bool clearable = false;
};

struct ContainerRowVM {
  std::string id;
  std::string title;
  std::string subtitle;
  // Set explicitly because a zeroed StateRole would be running, the first variant, and an unfilled
  // row would then look alive.
  StateRole dot = StateRole::stopped;
  std::string state;
  std::string status;
  // Text and role are separate optionals and nothing here ties them together, so code that sets
  // one must decide about the other.
  std::optional<std::string> badge;
  std::optional<StateRole> badgeRole;
  bool oom = false;
  // Optional, so an exit code of 0 stays distinct from having no exit code.
  std::optional<int64_t> exitCode;
  std::vector<PortChipVM> chips;
  uint64_t more_ports = 0;
  std::string cpu;
  std::string mem;
  std::vector<std::string> actions;
  bool selected = false;
};

// The list's groups and the list itself over their row form: the row records, or the rows' texts
// kept between publications (json::Written).
template <class Row>
struct ContainerGroupOf {
  std::string project;
  std::optional<std::string> folder;
  StateRole dot = StateRole::stopped;
  // Display text, unlike the numeric count in PanelRunningVM; the two differ in JSON type as well.
  std::string count;
  std::optional<std::string> meta;
  std::optional<StateRole> metaRole;
  bool collapsed = false;
  std::vector<std::string> actions;
  // The only member that depends on Row; the rest of the group is the same for records and for
  // kept texts.
  std::vector<Row> rows;
};
using ContainerGroupVM = ContainerGroupOf<ContainerRowVM>;

template <class Row>
struct ContainerListOf {
  ContainerFilter filter = ContainerFilter::all;
  std::string search;
  ContainerSort sort = ContainerSort::name;
  FilterCounts counts;
  std::vector<ContainerGroupOf<Row>> groups;
  // The same row type as inside the groups, so a row's form does not depend on which of the two
  // holds it.
  std::vector<Row> other;
  // Not derived from the lists: nothing here sets it when groups and other are both empty, so the
  // builder has to.
  std::optional<EmptyVM> empty;
};
using ContainerListVM = ContainerListOf<ContainerRowVM>;

struct SidebarVM {
  // Optional, so that a count not known is written as null and cannot be mistaken for a count of
  // 0.
  std::optional<uint64_t> containers, images, volumes, networks;
};

struct ListAreaVM {
  // Free text, not an enumeration like the card and chart kinds, so the compiler does not catch a
  // misspelt value.
  std::string kind;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
};

// What SampleRing::view hands out: up to 60 samples, oldest first, with a scale never below that
// ring's floor. The default scale of 0 belongs to a Ring that has not been filled.
struct Ring {
  // Empty elements hold the place of readings that were absent; dropping them would shift the
  // older samples in time.
  std::vector<std::optional<double>> samples;
  double scale_max = 0;
};

struct ActionButtonVM {
  std::string title;
  std::string action;
  // Off by default, so a button whose builder leaves this out is written as disabled.
  bool enabled = false;
};

struct InspectorHeaderVM {
  std::string title;
  std::string subtitle;
  StateRole dot = StateRole::stopped;
  std::string state;
  std::vector<std::string> open;
  std::vector<ActionButtonVM> buttons;
};

// One shape serves every CardKind. A card fills the members it needs and the rest stay absent, yet
// all 17 names are written, so a page can read any name on any card without first testing that it
// exists.
struct InspectorCardVM {
  CardKind kind = CardKind::identity;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::optional<StateRole> role;
  // An absent list and an empty one differ in the text, null against [], so leave this unset on a
  // card that has no chips to speak of.
  std::optional<std::vector<PortChipVM>> chips;
  std::optional<uint64_t> more;
  std::optional<std::vector<std::string>> lines;
  std::optional<std::string> copy;
  // A number here, whereas Ring::samples is the list of values itself.
  std::optional<uint64_t> samples;
  std::optional<bool> recreate;
  std::optional<std::string> note;
  std::optional<std::string> command;
  std::optional<std::string> subtitle;
  std::optional<std::string> folder;
  std::optional<std::string> fullID;
  // By default nlohmann::json keeps object keys sorted, so this tree fits the byte order of the
  // members around it.
  std::optional<nlohmann::json> sync;  // the shares' sync card, already a value tree
};

struct OverviewVM {
  std::vector<InspectorCardVM> cards;
};

struct ChartVM {
  ChartKind kind = ChartKind::cpu;
  std::string label;
  std::string text;
  std::optional<std::string> detail;
  // Optional here but not in TileVM: a chart can be written with a null ring, while a tile always
  // carries a ring object.
  std::optional<Ring> ring;
};

struct StatsVM {
  // A flag here, but the same JSON name is a number in FilterCounts, optional text in
  // PanelHeaderVM and an object in PanelVM.
  bool running = false;
  std::vector<ChartVM> charts;
};

// The parts are plain members, not optionals, so an unfilled inspector is written as objects with
// empty texts. Having nothing to inspect must be expressed outside this type.
struct InspectorVM {
  std::string id;
  InspectorHeaderVM header;
  OverviewVM overview;
  StatsVM stats;
};

struct BannerActionVM {
  std::string title;
  std::string action;
};

struct BannerVM {
  std::string text;
  // Without this initialiser a zeroed severity would be warning, the first variant.
  Severity severity = Severity::error;
  // A banner without a button writes null here, not an object with empty texts.
  std::optional<BannerActionVM> action;
};

struct PanelHeaderVM {
  std::string title;
  std::optional<std::string> label;
  StateRole dot = StateRole::stopped;
  bool pulsing = false;
  // Finished texts, not numbers; leaving one out writes null, which a page can tell from an empty
  // text.
  std::optional<std::string> running;
  std::optional<std::string> projects;
  bool start = false;
};

struct TileVM {
  std::string label;
  std::string value;
  TileSeries series = TileSeries::cpu;
  std::optional<std::string> tooltip;
  Ring ring;
};

// Narrower than ContainerRowVM: one chip at most instead of a list, and the number beside it is
// named more, not more_ports.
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

struct PanelGroupVM {
  // Separate from title, so a group that belongs to no project can still carry a heading.
  std::optional<std::string> project;
  std::string title;
  std::string count;
  std::vector<PanelRowVM> rows;
};

struct PanelRunningVM {
  uint64_t count = 0;
  std::vector<PanelGroupVM> groups;
  uint64_t more = 0;
};

struct QuickActionVM {
  std::string title;
  QuickSymbol symbol = QuickSymbol::open;
  std::optional<std::string> shortcut;
  std::string action;
  bool enabled = false;
};

struct PanelVM {
  PanelHeaderVM header;
  // A list despite its singular name; having no banners is written as [], not null.
  std::vector<BannerVM> banner;
  // Absent as a whole is null, which stays distinct from an empty list of tiles.
  std::optional<std::vector<TileVM>> tiles;
  PanelRunningVM running;
  std::vector<QuickActionVM> quick_actions;
  // Held apart from quick_actions, so it is written whatever that list contains. By default it is
  // disabled and has the open symbol, so the builder must set both.
  QuickActionVM quit;
};

struct ToastVM {
  std::string text;
  bool error = false;
};

// Member tables, listed in byte order of the JSON names (a name before any longer name that begins
// with it, upper case before lower case): the compact text of a view part is then exactly the text
// of its value tree, without building the tree. Every member is written; absent ones as null. The
// toast alone keeps its declaration order.
constexpr auto describe(json::Tag<PortChipVM>) {
  using namespace json;
  // The struct starts with port, the text with bind: a chip for port 80 without a bind is written
  // as {"bind":null,"port":"80","remote":false}.
  return record<PortChipVM>("PortChipVM",
                              defaulted("bind", &PortChipVM::bind),
                              defaulted("port", &PortChipVM::port),
                              defaulted("remote", &PortChipVM::remote));
}

constexpr auto describe(json::Tag<FilterCounts>) {
  using namespace json;
  // healthy moves ahead of running and stopped, so this order matches neither the struct nor the
  // ContainerFilter variants. It need not, since members are told apart by name.
  return record<FilterCounts>("FilterCounts",
                              defaulted("all", &FilterCounts::all),
                              defaulted("healthy", &FilterCounts::healthy),
                              defaulted("running", &FilterCounts::running),
                              defaulted("stopped", &FilterCounts::stopped),
                              defaulted("unhealthy", &FilterCounts::unhealthy));
}

constexpr auto describe(json::Tag<EmptyVM>) {
  using namespace json;
  return record<EmptyVM>("EmptyVM",
                              defaulted("body", &EmptyVM::body),
                              defaulted("clearable", &EmptyVM::clearable),
                              defaulted("title", &EmptyVM::title));
}

constexpr auto describe(json::Tag<ContainerRowVM>) {
  using namespace json;
  // Near ties decide some places: badge begins badgeRole and so goes first, mem precedes
  // more_ports because e sorts before o, and state precedes status because they first differ at
  // the fifth letter, e against u.
  return record<ContainerRowVM>("ContainerRowVM",
                              defaulted("actions", &ContainerRowVM::actions),
                              defaulted("badge", &ContainerRowVM::badge),
                              defaulted("badgeRole", &ContainerRowVM::badgeRole),
                              defaulted("chips", &ContainerRowVM::chips),
                              defaulted("cpu", &ContainerRowVM::cpu),
                              defaulted("dot", &ContainerRowVM::dot),
                              defaulted("exitCode", &ContainerRowVM::exitCode),
                              defaulted("id", &ContainerRowVM::id),
                              defaulted("mem", &ContainerRowVM::mem),
                              defaulted("more_ports", &ContainerRowVM::more_ports),
                              defaulted("oom", &ContainerRowVM::oom),
                              defaulted("selected", &ContainerRowVM::selected),
                              defaulted("state", &ContainerRowVM::state),
                              defaulted("status", &ContainerRowVM::status),
                              defaulted("subtitle", &ContainerRowVM::subtitle),
                              defaulted("title", &ContainerRowVM::title));
}

template <class Row>
constexpr auto describe(json::Tag<ContainerGroupOf<Row>>) {
  using namespace json;
  using G = ContainerGroupOf<Row>;
  // The record's name is the same for each Row form, and meta comes before metaRole because it is
  // the shorter of the two.
  return record<G>("ContainerGroupVM",
                   defaulted("actions", &G::actions),
                   defaulted("collapsed", &G::collapsed),
                   defaulted("count", &G::count),
                   defaulted("dot", &G::dot),
                   defaulted("folder", &G::folder),
                   defaulted("meta", &G::meta),
                   defaulted("metaRole", &G::metaRole),
                   defaulted("project", &G::project),
                   defaulted("rows", &G::rows));
}

template <class Row>
constexpr auto describe(json::Tag<ContainerListOf<Row>>) {
  using namespace json;
  using L = ContainerListOf<Row>;
  // Row reaches the text by two ways, inside groups and directly in other, so a new Row form needs
  // its own JSON form before this table can be used with it.
  return record<L>("ContainerListVM",
                   defaulted("counts", &L::counts),
                   defaulted("empty", &L::empty),
                   defaulted("filter", &L::filter),
                   defaulted("groups", &L::groups),
                   defaulted("other", &L::other),
                   defaulted("search", &L::search),
                   defaulted("sort", &L::sort));
}

constexpr auto describe(json::Tag<SidebarVM>) {
  using namespace json;
  // networks is declared last but written before volumes.
  return record<SidebarVM>("SidebarVM",
                              defaulted("containers", &SidebarVM::containers),
                              defaulted("images", &SidebarVM::images),
                              defaulted("networks", &SidebarVM::networks),
                              defaulted("volumes", &SidebarVM::volumes));
}

constexpr auto describe(json::Tag<ListAreaVM>) {
  using namespace json;
  return record<ListAreaVM>("ListAreaVM",
                              defaulted("actions", &ListAreaVM::actions),
                              defaulted("body", &ListAreaVM::body),
                              defaulted("kind", &ListAreaVM::kind),
                              defaulted("title", &ListAreaVM::title));
}

constexpr auto describe(json::Tag<Ring>) {
  using namespace json;
  // Both names begin with s, so the second letter decides: a before c.
  return record<Ring>("Ring",
                              defaulted("samples", &Ring::samples),
                              defaulted("scale_max", &Ring::scale_max));
}

constexpr auto describe(json::Tag<ActionButtonVM>) {
  using namespace json;
  return record<ActionButtonVM>("ActionButtonVM",
                              defaulted("action", &ActionButtonVM::action),
                              defaulted("enabled", &ActionButtonVM::enabled),
                              defaulted("title", &ActionButtonVM::title));
}

constexpr auto describe(json::Tag<InspectorHeaderVM>) {
  using namespace json;
  // Far from the struct's order: title opens the struct and closes the text. state precedes
  // subtitle because t sorts before u.
  return record<InspectorHeaderVM>("InspectorHeaderVM",
                              defaulted("buttons", &InspectorHeaderVM::buttons),
                              defaulted("dot", &InspectorHeaderVM::dot),
                              defaulted("open", &InspectorHeaderVM::open),
                              defaulted("state", &InspectorHeaderVM::state),
                              defaulted("subtitle", &InspectorHeaderVM::subtitle),
                              defaulted("title", &InspectorHeaderVM::title));
}

constexpr auto describe(json::Tag<InspectorCardVM>) {
  using namespace json;
  // The close calls are command before copy (m before p), folder before fullID (o before u, so the
  // capitals play no part) and label before lines (a before i). Place a new card member with the
  // same letter-by-letter comparison.
  return record<InspectorCardVM>("InspectorCardVM",
                              defaulted("chips", &InspectorCardVM::chips),
                              defaulted("command", &InspectorCardVM::command),
                              defaulted("copy", &InspectorCardVM::copy),
                              defaulted("detail", &InspectorCardVM::detail),
                              defaulted("folder", &InspectorCardVM::folder),
                              defaulted("fullID", &InspectorCardVM::fullID),
                              defaulted("kind", &InspectorCardVM::kind),
                              defaulted("label", &InspectorCardVM::label),
                              defaulted("lines", &InspectorCardVM::lines),
                              defaulted("more", &InspectorCardVM::more),
                              defaulted("note", &InspectorCardVM::note),
                              defaulted("recreate", &InspectorCardVM::recreate),
                              defaulted("role", &InspectorCardVM::role),
                              defaulted("samples", &InspectorCardVM::samples),
                              defaulted("subtitle", &InspectorCardVM::subtitle),
                              defaulted("sync", &InspectorCardVM::sync),
                              defaulted("value", &InspectorCardVM::value));
}

constexpr auto describe(json::Tag<OverviewVM>) {
  using namespace json;
  return record<OverviewVM>("OverviewVM",
                              defaulted("cards", &OverviewVM::cards));
}

constexpr auto describe(json::Tag<ChartVM>) {
  using namespace json;
  // detail comes ahead of kind, so a reader cannot count on the kind being the first member it
  // meets.
  return record<ChartVM>("ChartVM",
                              defaulted("detail", &ChartVM::detail),
                              defaulted("kind", &ChartVM::kind),
                              defaulted("label", &ChartVM::label),
                              defaulted("ring", &ChartVM::ring),
                              defaulted("text", &ChartVM::text));
}

constexpr auto describe(json::Tag<StatsVM>) {
  using namespace json;
  return record<StatsVM>("StatsVM",
                              defaulted("charts", &StatsVM::charts),
                              defaulted("running", &StatsVM::running));
}

constexpr auto describe(json::Tag<InspectorVM>) {
  using namespace json;
  // Each part is written through its own table, so the whole text is in byte order only while the
  // nested tables are sorted too.
  return record<InspectorVM>("InspectorVM",
                              defaulted("header", &InspectorVM::header),
                              defaulted("id", &InspectorVM::id),
                              defaulted("overview", &InspectorVM::overview),
                              defaulted("stats", &InspectorVM::stats));
}

constexpr auto describe(json::Tag<BannerActionVM>) {
  using namespace json;
  return record<BannerActionVM>("BannerActionVM",
                              defaulted("action", &BannerActionVM::action),
                              defaulted("title", &BannerActionVM::title));
}

constexpr auto describe(json::Tag<BannerVM>) {
  using namespace json;
  return record<BannerVM>("BannerVM",
                              defaulted("action", &BannerVM::action),
                              defaulted("severity", &BannerVM::severity),
                              defaulted("text", &BannerVM::text));
}

constexpr auto describe(json::Tag<PanelHeaderVM>) {
  using namespace json;
  // projects precedes pulsing because r sorts before u at the second letter.
  return record<PanelHeaderVM>("PanelHeaderVM",
                              defaulted("dot", &PanelHeaderVM::dot),
                              defaulted("label", &PanelHeaderVM::label),
                              defaulted("projects", &PanelHeaderVM::projects),
                              defaulted("pulsing", &PanelHeaderVM::pulsing),
                              defaulted("running", &PanelHeaderVM::running),
                              defaulted("start", &PanelHeaderVM::start),
                              defaulted("title", &PanelHeaderVM::title));
}

constexpr auto describe(json::Tag<TileVM>) {
  using namespace json;
  return record<TileVM>("TileVM",
                              defaulted("label", &TileVM::label),
                              defaulted("ring", &TileVM::ring),
                              defaulted("series", &TileVM::series),
                              defaulted("tooltip", &TileVM::tooltip),
                              defaulted("value", &TileVM::value));
}

constexpr auto describe(json::Tag<PanelRowVM>) {
  using namespace json;
  // chip precedes cpu (h before p), mem precedes more (e before o), and net goes before
  // netTooltip, which begins with it.
  return record<PanelRowVM>("PanelRowVM",
                              defaulted("chip", &PanelRowVM::chip),
                              defaulted("cpu", &PanelRowVM::cpu),
                              defaulted("id", &PanelRowVM::id),
                              defaulted("mem", &PanelRowVM::mem),
                              defaulted("more", &PanelRowVM::more),
                              defaulted("net", &PanelRowVM::net),
                              defaulted("netTooltip", &PanelRowVM::netTooltip),
                              defaulted("paused", &PanelRowVM::paused),
                              defaulted("title", &PanelRowVM::title));
}

constexpr auto describe(json::Tag<PanelGroupVM>) {
  using namespace json;
  return record<PanelGroupVM>("PanelGroupVM",
                              defaulted("count", &PanelGroupVM::count),
                              defaulted("project", &PanelGroupVM::project),
                              defaulted("rows", &PanelGroupVM::rows),
                              defaulted("title", &PanelGroupVM::title));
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
  // shortcut precedes symbol because h sorts before y.
  return record<QuickActionVM>("QuickActionVM",
                              defaulted("action", &QuickActionVM::action),
                              defaulted("enabled", &QuickActionVM::enabled),
                              defaulted("shortcut", &QuickActionVM::shortcut),
                              defaulted("symbol", &QuickActionVM::symbol),
                              defaulted("title", &QuickActionVM::title));
}

constexpr auto describe(json::Tag<PanelVM>) {
  using namespace json;
  // quick_actions precedes quit because the names first differ at the fourth letter, c against t.
  return record<PanelVM>("PanelVM",
                              defaulted("banner", &PanelVM::banner),
                              defaulted("header", &PanelVM::header),
                              defaulted("quick_actions", &PanelVM::quick_actions),
                              defaulted("quit", &PanelVM::quit),
                              defaulted("running", &PanelVM::running),
                              defaulted("tiles", &PanelVM::tiles));
}

constexpr auto describe(json::Tag<ToastVM>) {
  using namespace json;
  // Sorting this table like the others would put error before text and change the payload's bytes.
  return record<ToastVM>("ToastVM",
                              defaulted("text", &ToastVM::text),
                              defaulted("error", &ToastVM::error));
}

}  // namespace pemrow
