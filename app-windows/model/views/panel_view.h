/*
 * Holds the data of the tray panel as a tree of plain structs: PanelVM joins a header, a list of
 * banners, optional usage tiles, the running part and the quick actions. The running part nests
 * groups, and groups nest rows. Each struct has a constexpr describe overload that ties JSON names
 * to member pointers; banners, port chips and rings come from their own headers. Usage figures
 * arrive as finished text, so code that fills the structs does the formatting.
 */
#pragma once
// The tray panel: its header, banners, usage tiles, running containers and quick actions.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/views/banner_view.h"
#include "app-windows/model/views/port_chip_view.h"
#include "app-windows/model/views/ring_view.h"
#include "core/json/json.h"

namespace pemrow {

struct PanelHeaderVM {
  std::string title;
  std::optional<std::string> label;
  StateRole dot = StateRole::stopped;
  bool pulsing = false;
  // Text, and optional, whereas PanelVM has a member of the same name that is an object. The two
  // are told apart only by the record that encloses them.
  std::optional<std::string> running;
  std::optional<std::string> projects;
  bool start = false;
};

constexpr auto describe(json::Tag<PanelHeaderVM>) {
  using namespace json;
  // "projects" precedes "pulsing" because r is below u at the second byte. The C++ order differs,
  // as title is declared first and listed last.
  return record<PanelHeaderVM>("PanelHeaderVM",
                              defaulted("dot", &PanelHeaderVM::dot),
                              defaulted("label", &PanelHeaderVM::label),
                              defaulted("projects", &PanelHeaderVM::projects),
                              defaulted("pulsing", &PanelHeaderVM::pulsing),
                              defaulted("running", &PanelHeaderVM::running),
                              defaulted("start", &PanelHeaderVM::start),
                              defaulted("title", &PanelHeaderVM::title));
}

struct TileVM {
  std::string label;
  std::string value;
  TileSeries series = TileSeries::cpu;
  std::optional<std::string> tooltip;
  // Held by value, so the complete Ring type is needed here and a tile cannot lack one. A tile
  // that has no samples still carries a default Ring.
  Ring ring;
};

constexpr auto describe(json::Tag<TileVM>) {
  using namespace json;
  return record<TileVM>("TileVM",
                              defaulted("label", &TileVM::label),
                              defaulted("ring", &TileVM::ring),
                              defaulted("series", &TileVM::series),
                              defaulted("tooltip", &TileVM::tooltip),
                              defaulted("value", &TileVM::value));
}

struct PanelRowVM {
  std::string id;
  std::string title;
  bool paused = false;
  // At most one chip fits in a panel row, while a row of the containers list holds a vector of
  // them.
  std::optional<PortChipVM> chip;
  uint64_t more = 0;
  std::string cpu;
  std::string mem;
  std::string net;
  std::optional<std::string> net_tooltip;
};

constexpr auto describe(json::Tag<PanelRowVM>) {
  using namespace json;
  // "net" is a prefix of "netTooltip" and so goes first. The JSON name uses a capital where the
  // member has an underscore, so the two spellings have to be kept in step by hand.
  return record<PanelRowVM>("PanelRowVM",
                              defaulted("chip", &PanelRowVM::chip),
                              defaulted("cpu", &PanelRowVM::cpu),
                              defaulted("id", &PanelRowVM::id),
                              defaulted("mem", &PanelRowVM::mem),
                              defaulted("more", &PanelRowVM::more),
                              defaulted("net", &PanelRowVM::net),
                              defaulted("netTooltip", &PanelRowVM::net_tooltip),
                              defaulted("paused", &PanelRowVM::paused),
                              defaulted("title", &PanelRowVM::title));
}

struct PanelGroupVM {
  // Can be absent, while title is a plain string. Code that needs something to show for a group
  // can therefore rely on title being there, but has to check project first.
  std::optional<std::string> project;
  std::string title;
  std::string count;
  std::vector<PanelRowVM> rows;
};

constexpr auto describe(json::Tag<PanelGroupVM>) {
  using namespace json;
  return record<PanelGroupVM>("PanelGroupVM",
                              defaulted("count", &PanelGroupVM::count),
                              defaulted("project", &PanelGroupVM::project),
                              defaulted("rows", &PanelGroupVM::rows),
                              defaulted("title", &PanelGroupVM::title));
}

struct PanelRunningVM {
  // Stored separately from groups, and nothing here ties it to the number of rows in them. Code
  // that changes the groups has to set count and more as well.
  uint64_t count = 0;
  std::vector<PanelGroupVM> groups;
  uint64_t more = 0;
};

constexpr auto describe(json::Tag<PanelRunningVM>) {
  using namespace json;
  return record<PanelRunningVM>("PanelRunningVM",
                              defaulted("count", &PanelRunningVM::count),
                              defaulted("groups", &PanelRunningVM::groups),
                              defaulted("more", &PanelRunningVM::more));
}

struct QuickActionVM {
  std::string title;
  // The initializer gives a new action a defined symbol. Without it, a default-initialized struct
  // would hold an indeterminate enum value, and reading that is undefined behaviour.
  QuickSymbol symbol = QuickSymbol::open;
  std::optional<std::string> shortcut;
  std::string action;
  bool enabled = false;
};

constexpr auto describe(json::Tag<QuickActionVM>) {
  using namespace json;
  return record<QuickActionVM>("QuickActionVM",
                              defaulted("action", &QuickActionVM::action),
                              defaulted("enabled", &QuickActionVM::enabled),
                              defaulted("shortcut", &QuickActionVM::shortcut),
                              defaulted("symbol", &QuickActionVM::symbol),
                              defaulted("title", &QuickActionVM::title));
}

struct PanelVM {
  PanelHeaderVM header;
  // A vector despite the singular name: no banner is an empty vector, and several can be present
  // at once in the order they were added.
  std::vector<BannerVM> banner;
  // Nullopt means that the panel has no tiles part, which differs from a tiles part with an empty
  // list.
  std::optional<std::vector<TileVM>> tiles;
  PanelRunningVM running;
  std::vector<QuickActionVM> quick_actions;
  // Kept outside quick_actions though it has the same type, so a loop over that vector does not
  // reach it and it needs its own handling.
  QuickActionVM quit;
};

constexpr auto describe(json::Tag<PanelVM>) {
  using namespace json;
  // "quick_actions" precedes "quit" because the names first differ at the fourth byte, where c is
  // below t; their lengths play no part. This name keeps its underscore in JSON, unlike
  // "netTooltip", so copy names exactly and do not derive them by a rule.
  return record<PanelVM>("PanelVM",
                              defaulted("banner", &PanelVM::banner),
                              defaulted("header", &PanelVM::header),
                              defaulted("quick_actions", &PanelVM::quick_actions),
                              defaulted("quit", &PanelVM::quit),
                              defaulted("running", &PanelVM::running),
                              defaulted("tiles", &PanelVM::tiles));
}

}  // namespace pemrow
