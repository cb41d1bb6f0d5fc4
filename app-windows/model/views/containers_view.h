/*
 * Holds the data of the containers list as plain structs, each paired with a constexpr describe
 * overload that maps JSON names to member pointers. A list carries its filter, search text, sort
 * and counts, then groups that hold rows, rows that stand outside a group, and an optional empty
 * state. The group and list are templates over the row type, so one pair of tables serves both row
 * records and row texts kept from an earlier publication. Nothing here computes a value: code that
 * fills the structs supplies the finished strings and numbers.
 */
#pragma once
// The containers list the main window shows: its counts, groups, rows and empty state.
// Each member table lists the JSON names in byte order (a name before any longer name that begins
// with it, upper case before lower case), so that the compact text of a part is exactly the text of
// its value tree without building the tree. Every member is written; absent ones as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/views/port_chip_view.h"
#include "core/json/json.h"

namespace pemrow {

// The five counters share one type, so a positional initializer still compiles after members are
// reordered and then fills the wrong counts. Naming the members when filling them avoids that.
struct FilterCounts {
  uint64_t all = 0;
  uint64_t running = 0;
  uint64_t stopped = 0;
  uint64_t healthy = 0;
  uint64_t unhealthy = 0;
};

// The overload has to stay in the namespace of its struct: argument-dependent lookup finds it
// through the template argument of the Tag parameter.
constexpr auto describe(json::Tag<FilterCounts>) {
  using namespace json;
  return record<FilterCounts>("FilterCounts",
                              defaulted("all", &FilterCounts::all),
                              defaulted("healthy", &FilterCounts::healthy),
                              defaulted("running", &FilterCounts::running),
                              defaulted("stopped", &FilterCounts::stopped),
                              defaulted("unhealthy", &FilterCounts::unhealthy));
}

struct EmptyVM {
  std::string title;
  std::string body;
  bool clearable = false;
};

constexpr auto describe(json::Tag<EmptyVM>) {
  using namespace json;
  return record<EmptyVM>("EmptyVM",
                              defaulted("body", &EmptyVM::body),
                              defaulted("clearable", &EmptyVM::clearable),
                              defaulted("title", &EmptyVM::title));
}

struct ContainerRowVM {
  std::string id;
  std::string title;
  std::string subtitle;
  StateRole dot = StateRole::stopped;
  std::string state;
  std::string status;
  std::optional<std::string> badge;
  std::optional<StateRole> badge_role;
  bool oom = false;
  // Signed and optional, because an exit code of 0 is a real value: 0 and nullopt must stay
  // distinct, so test has_value() and not the number.
  std::optional<int64_t> exit_code;
  std::vector<PortChipVM> chips;
  uint64_t more_ports = 0;
  std::string cpu;
  std::string mem;
  std::vector<std::string> actions;
  // Selection is part of the row's own data, so moving it from one row to another changes the text
  // of both rows. Row texts kept between publications have to be renewed for those two even when
  // nothing else in them changed.
  bool selected = false;
};

constexpr auto describe(json::Tag<ContainerRowVM>) {
  using namespace json;
  // The order is decided at the first byte that differs: "badge" is a prefix of "badgeRole" and
  // goes first, "mem" precedes "more_ports" because e is below o, and "state" precedes "status"
  // for e below u. A new member goes in at its sorted place, wherever it stands in the struct.
  return record<ContainerRowVM>("ContainerRowVM",
                              defaulted("actions", &ContainerRowVM::actions),
                              defaulted("badge", &ContainerRowVM::badge),
                              defaulted("badgeRole", &ContainerRowVM::badge_role),
                              defaulted("chips", &ContainerRowVM::chips),
                              defaulted("cpu", &ContainerRowVM::cpu),
                              defaulted("dot", &ContainerRowVM::dot),
                              defaulted("exitCode", &ContainerRowVM::exit_code),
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

// The list's groups and the list itself over their row form: the row records, or the rows' texts
// kept between publications (json::Written).
template <class Row>
struct ContainerGroupOf {
  std::string project;
  std::optional<std::string> folder;
  StateRole dot = StateRole::stopped;
  std::string count;
  std::optional<std::string> meta;
  std::optional<StateRole> meta_role;
  bool collapsed = false;
  std::vector<std::string> actions;
  std::vector<Row> rows;
};
using ContainerGroupVM = ContainerGroupOf<ContainerRowVM>;

template <class Row>
constexpr auto describe(json::Tag<ContainerGroupOf<Row>>) {
  using namespace json;
  using G = ContainerGroupOf<Row>;
  // The record name is the same for each Row, so groups of row records and groups of kept texts
  // are described under one name with the same members. Only the element type of rows differs.
  return record<G>("ContainerGroupVM",
                   defaulted("actions", &G::actions),
                   defaulted("collapsed", &G::collapsed),
                   defaulted("count", &G::count),
                   defaulted("dot", &G::dot),
                   defaulted("folder", &G::folder),
                   defaulted("meta", &G::meta),
                   defaulted("metaRole", &G::meta_role),
                   defaulted("project", &G::project),
                   defaulted("rows", &G::rows));
}

template <class Row>
struct ContainerListOf {
  ContainerFilter filter = ContainerFilter::all;
  std::string search;
  ContainerSort sort = ContainerSort::name;
  FilterCounts counts;
  std::vector<ContainerGroupOf<Row>> groups;
  // These rows sit directly in the list, without a group's project, count or collapsed flag around
  // them.
  std::vector<Row> other;
  std::optional<EmptyVM> empty;
};
using ContainerListVM = ContainerListOf<ContainerRowVM>;

template <class Row>
constexpr auto describe(json::Tag<ContainerListOf<Row>>) {
  using namespace json;
  using L = ContainerListOf<Row>;
  return record<L>("ContainerListVM",
                   defaulted("counts", &L::counts),
                   defaulted("empty", &L::empty),
                   defaulted("filter", &L::filter),
                   defaulted("groups", &L::groups),
                   defaulted("other", &L::other),
                   defaulted("search", &L::search),
                   defaulted("sort", &L::sort));
}

}  // namespace pemrow
