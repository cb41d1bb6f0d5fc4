/*
 * Holds the data of the inspector as a tree of plain structs: InspectorVM joins an id with a
 * header, an overview made of cards and a stats part made of charts. Each struct has a constexpr
 * describe overload that ties JSON names to member pointers, and the nested structs are described
 * by their own overloads. Cards share one flat struct whose optional members tell which parts a
 * card has. One member, sync, is a ready JSON value tree and so has no struct or table here.
 */
#pragma once
// The inspector of the selected container: its header, overview cards and usage charts.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of each record of the view is
// exactly the text of its value tree without building the tree. Every member is written; absent
// ones as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/views/port_chip_view.h"
#include "app-windows/model/views/ring_view.h"
#include "core/json/json.h"
#include "core/json/value.h"  // the sync card is a value tree

namespace pemrow {

struct ActionButtonVM {
  std::string title;
  std::string action;
  // False until it is set, so a button that is filled in without touching this member stays
  // disabled.
  bool enabled = false;
};

constexpr auto describe(json::Tag<ActionButtonVM>) {
  using namespace json;
  return record<ActionButtonVM>("ActionButtonVM",
                              defaulted("action", &ActionButtonVM::action),
                              defaulted("enabled", &ActionButtonVM::enabled),
                              defaulted("title", &ActionButtonVM::title));
}

struct InspectorHeaderVM {
  std::string title;
  std::string subtitle;
  StateRole dot = StateRole::stopped;
  std::string state;
  std::vector<std::string> open;
  std::vector<ActionButtonVM> buttons;
};

constexpr auto describe(json::Tag<InspectorHeaderVM>) {
  using namespace json;
  // The table order is independent of the struct order: title is declared first and listed last,
  // because each entry reaches its member through a pointer and not by position.
  return record<InspectorHeaderVM>("InspectorHeaderVM",
                              defaulted("buttons", &InspectorHeaderVM::buttons),
                              defaulted("dot", &InspectorHeaderVM::dot),
                              defaulted("open", &InspectorHeaderVM::open),
                              defaulted("state", &InspectorHeaderVM::state),
                              defaulted("subtitle", &InspectorHeaderVM::subtitle),
                              defaulted("title", &InspectorHeaderVM::title));
}

// Kind, label and value are present on each card, and the other members are optional. A new card
// starts with all of those unset, so code that fills one sets just the parts it needs, and a
// reader has to check each part before using it.
struct InspectorCardVM {
  CardKind kind = CardKind::identity;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::optional<StateRole> role;
  // An optional list has two states without chips: nullopt for a card that has no chip part, and
  // an empty vector for one whose chip part has no entries. Keep them apart when filling or
  // comparing cards.
  std::optional<std::vector<PortChipVM>> chips;
  // Unlike the plain more_ports of a list row, this number can be absent, so 0 and nullopt are
  // different values.
  std::optional<uint64_t> more;
  std::optional<std::vector<std::string>> lines;
  std::optional<std::string> copy;
  std::optional<uint64_t> samples;
  // Has three states: unset, false and true. Testing the optional itself in a condition asks
  // whether it is set, so an optional that holds false passes; dereference it to get the answer.
  std::optional<bool> recreate;
  std::optional<std::string> note;
  std::optional<std::string> command;
  std::optional<std::string> subtitle;
  std::optional<std::string> folder;
  std::optional<std::string> full_id;
  // Copying a card copies this whole tree, since nlohmann::json has value semantics. Its default
  // object type is a std::map sorted by key, which matches the order that the tables here follow
  // by hand.
  std::optional<nlohmann::json> sync;  // the shares' sync card, already a value tree
};

constexpr auto describe(json::Tag<InspectorCardVM>) {
  using namespace json;
  // Close names to watch when adding a member: "chips", "command", "copy" are ordered by h below o
  // and then m below p, and "folder" precedes "fullID" because o is below u, before the capitals
  // are reached.
  return record<InspectorCardVM>("InspectorCardVM",
                              defaulted("chips", &InspectorCardVM::chips),
                              defaulted("command", &InspectorCardVM::command),
                              defaulted("copy", &InspectorCardVM::copy),
                              defaulted("detail", &InspectorCardVM::detail),
                              defaulted("folder", &InspectorCardVM::folder),
                              defaulted("fullID", &InspectorCardVM::full_id),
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

// The one-member struct makes the overview a JSON object with a "cards" member and not a bare
// array, so further members can join it without changing the shape of the existing one.
struct OverviewVM {
  std::vector<InspectorCardVM> cards;
};

constexpr auto describe(json::Tag<OverviewVM>) {
  using namespace json;
  return record<OverviewVM>("OverviewVM",
                              defaulted("cards", &OverviewVM::cards));
}

struct ChartVM {
  ChartKind kind = ChartKind::cpu;
  std::string label;
  std::string text;
  std::optional<std::string> detail;
  // A chart can exist without a ring, while a panel tile holds its Ring by value and so has one in
  // every case.
  std::optional<Ring> ring;
};

constexpr auto describe(json::Tag<ChartVM>) {
  using namespace json;
  return record<ChartVM>("ChartVM",
                              defaulted("detail", &ChartVM::detail),
                              defaulted("kind", &ChartVM::kind),
                              defaulted("label", &ChartVM::label),
                              defaulted("ring", &ChartVM::ring),
                              defaulted("text", &ChartVM::text));
}

struct StatsVM {
  // Stands beside charts and is not derived from it, so whoever fills the struct has to keep the
  // two consistent.
  bool running = false;
  std::vector<ChartVM> charts;
};

constexpr auto describe(json::Tag<StatsVM>) {
  using namespace json;
  return record<StatsVM>("StatsVM",
                              defaulted("charts", &StatsVM::charts),
                              defaulted("running", &StatsVM::running));
}

struct InspectorVM {
  std::string id;
  InspectorHeaderVM header;
  OverviewVM overview;
  StatsVM stats;
};

constexpr auto describe(json::Tag<InspectorVM>) {
  using namespace json;
  return record<InspectorVM>("InspectorVM",
                              defaulted("header", &InspectorVM::header),
                              defaulted("id", &InspectorVM::id),
                              defaulted("overview", &InspectorVM::overview),
                              defaulted("stats", &InspectorVM::stats));
}

}  // namespace pemrow
