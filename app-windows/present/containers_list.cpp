/*
 * Builds the container list: it counts, filters, searches, groups by Compose project, sorts, and
 * turns each model into a row. One template, present_list, does this for two kinds of row, plain
 * view models and rows already written as JSON by way of a RowCache; a callback makes the row, so
 * both lists share grouping and order. Groups are described and ranked by all containers of their
 * project, while their rows are only those that pass the filter and the search. Between these
 * steps only pointers into the container map are passed, so the map must not change during a call.
 */
#include "app-windows/present/containers_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "core/text/unicode_lower.h"
#include "core/text/unicode_space.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/present/row_cache.h"
#include "app-windows/present/size_text.h"

namespace pemrow {

namespace {

// Health counts only while a container is live, so a value left over from an earlier run does not
// match. The counts in present_list use the same conditions; change both together, or a filter
// will show a different number of rows than its count.
bool passes_filter(const ContainerModel& m, ContainerFilter filter) {
  bool live = is_live(m.state);
  switch (filter) {
    case ContainerFilter::all: return true;
    case ContainerFilter::running: return live;
    case ContainerFilter::stopped: return !live;
    case ContainerFilter::healthy: return live && m.health == HealthStatus::healthy;
    case ContainerFilter::unhealthy: return live && m.health == HealthStatus::unhealthy;
  }
  return true;
}

// The rank for sorting by status, lowest first. Unknown shares the rank of exited, in line with
// state_text, which gives both the same word.
int status_position(ContainerState state) {
  switch (state) {
    case ContainerState::running: return 0;
    case ContainerState::paused: return 1;
    case ContainerState::restarting: return 2;
    case ContainerState::created: return 3;
    case ContainerState::exited:
    case ContainerState::unknown: return 4;
    case ContainerState::dead: return 5;
  }
  return 4;
}

// Name order: titles as bytes, then names.
int name_order(const ContainerModel& a, const ContainerModel& b) {
  int c = container_title(a).compare(container_title(b));
  if (c != 0) return c;
  return a.name.compare(b.name);
}

// Returns -1 without a reading and 0 for a reading that lacks a CPU figure. As the order is
// descending, idle containers come before those with no reading at all.
double cpu_value(const LiveStats& stats, const std::string& id) {
  auto it = stats.find(id);
  if (it == stats.end()) return -1.0;
  return it->second.cpu.value_or(0.0);
}

// Uses -1 for a missing reading too, which is why the result is signed.
int64_t memory_value(const LiveStats& stats, const std::string& id) {
  auto it = stats.find(id);
  if (it == stats.end()) return -1;
  // Compared as signed 64-bit; a reading beyond that range stays the largest.
  return it->second.memory > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(it->second.memory);
}

// Total order on doubles (as std::strong_order would give): -NaN < -inf < ... < -0 < +0 < ... < NaN.
int total_order(double a, double b) {
  // Maps the bits of a double to an integer that sorts the same way. Negative doubles grow in
  // magnitude as their bits grow, so the bits below the sign are inverted: -0 becomes -1 and +0
  // stays 0. A plain < would not do, since NaN compares false with everything and would break the
  // consistent order that sorting requires.
  auto key = [](double d) {
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits < 0 ? ~bits ^ std::numeric_limits<int64_t>::min() : bits;
  };
  int64_t ka = key(a), kb = key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Orders the groups, smaller first; whole is compared before real. Each sort fills one of the two
// and leaves the other at zero, and descending sorts store the negated value.
struct GroupKey {
  int64_t whole = 0;
  double real = 0.0;
};

// Works on all containers of the project, not just the visible ones, so typing a search does not
// change the order of the groups that remain.
GroupKey group_sort_key(const std::vector<const ContainerModel*>& all, ContainerSort sort, const LiveStats& stats) {
  switch (sort) {
    case ContainerSort::name: return {0, 0.0};
    case ContainerSort::status: {
      size_t live = std::count_if(all.begin(), all.end(), [](auto* m) { return is_live(m->state); });
      // All live gives 0, some live gives 1 and none gives 2, so fully running projects come
      // first.
      if (live == all.size()) return {0, 0.0};
      return {live > 0 ? 1 : 2, 0.0};
    }
    case ContainerSort::created: {
      if (all.empty()) return {0, 0.0};
      // A group counts as new as its newest member. Newest values of 200 and 100 give keys of -200
      // and -100, which puts the 200 first.
      int64_t newest = std::numeric_limits<int64_t>::min();
      for (auto* m : all) newest = std::max(newest, m->created);
      // Negating the smallest value would overflow; it sorts last either way.
      return {newest == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -newest, 0.0};
    }
    case ContainerSort::cpu: {
      // Members without a reading add nothing, so a project with no readings ties with an idle one
      // and the project name decides. Sums of 30 and 5 give keys of -30 and -5.
      double sum = 0.0;
      for (auto* m : all) {
        auto it = stats.find(m->id);
        if (it != stats.end()) sum += it->second.cpu.value_or(0.0);
      }
      return {0, -sum};
    }
    case ContainerSort::memory: {
      // Summed as a double, so that large readings cannot wrap around as a 64-bit integer sum
      // could; very large sums lose some exactness, which matters little for ordering.
      double sum = 0.0;
      for (auto* m : all) {
        auto it = stats.find(m->id);
        if (it != stats.end()) sum += static_cast<double>(it->second.memory);
      }
      return {0, -sum};
    }
  }
  return {0, 0.0};
}

// Gives the status line of a row. The exited state with a zero code, and the unknown state, leave
// the switch and share the lines at the end.
std::string status_text(const ContainerModel& m, SysTime now) {
  auto since = [&](const UtcTime& t) { return seconds_since(t, now); };
  switch (m.state) {
    case ContainerState::created: return i18n::translate("common.created");
    case ContainerState::running:
      if (m.started) return i18n::translate_with_args("present.statusText.up2", {i18n::format_duration(since(*m.started))});
      return i18n::translate("present.statusText.up");
    case ContainerState::paused: return i18n::translate("common.paused");
    case ContainerState::restarting: return i18n::translate("present.statusText.restarting");
    case ContainerState::dead: return i18n::translate("common.dead");
    case ContainerState::exited:
      // A non-zero code is left out of this text because present_container_row passes it
      // separately as exit_code, under the same condition.
      if (m.exit_code != 0) {
        if (m.finished) return i18n::translate_with_args("containers.containersPresenter.exited", {i18n::format_ago(since(*m.finished))});
        return i18n::translate("common.exited");
      }
      break;
    case ContainerState::unknown: break;
  }
  // The code is empty when zero, so the text then carries no number in brackets.
  std::string code = m.exit_code != 0 ? " (" + std::to_string(m.exit_code) + ")" : "";
  if (m.finished) return i18n::translate_with_args("present.statusText.exited", {code, i18n::format_ago(since(*m.finished))});
  return i18n::translate_with_args("status.exitedWithCode", {code});
}

template <class Row>
ContainerGroupOf<Row> present_group_header(const std::string& project, const std::vector<const ContainerModel*>& all, bool collapsed) {
  ContainerGroupOf<Row> g;
  g.project = project;
  g.collapsed = collapsed;
  // The first member that knows its working folder supplies the one shown for the project.
  for (auto* m : all) {
    if (m->working_folder) {
      g.folder = i18n::display_path(*m->working_folder);
      break;
    }
  }
  size_t n = all.size();
  size_t r = 0, unhealthy = 0, reporting = 0, healthy = 0;
  bool startable = false, stoppable = false;
  for (auto* m : all) {
    bool live = is_live(m->state);
    r += live;
    // A container that is still starting counts as reporting but as neither healthy nor unhealthy.
    // With two healthy and one starting, reporting is 3 and healthy is 2, so the group is not
    // called healthy yet.
    if (live && m->health && *m->health != HealthStatus::unknown) {
      reporting += 1;
      healthy += *m->health == HealthStatus::healthy;
      unhealthy += *m->health == HealthStatus::unhealthy;
    }
    startable = startable || !live;
    stoppable = stoppable || is_stoppable(m->state);
  }
  g.dot = r == n ? StateRole::running : r > 0 ? StateRole::partial : StateRole::stopped;
  g.count = i18n::translate_with_args("containers.containersPresenter.running", {std::to_string(r), std::to_string(n)});
  // The most pressing fact wins: any unhealthy member, then how many are stopped, then all
  // healthy. If everything runs but not every reporting member is healthy, or none reports, the
  // meta text stays unset.
  if (unhealthy > 0) {
    g.meta = i18n::translate_with_args("containers.containersPresenter.unhealthy", {std::to_string(unhealthy)});
    g.meta_role = StateRole::unhealthy;
  } else if (r > 0 && r < n) {
    g.meta = i18n::translate_with_args("containers.containersPresenter.stopped", {std::to_string(n - r)});
  } else if (r == n && n > 0) {
    if (reporting > 0 && healthy == reporting) g.meta = i18n::translate("common.healthy");
  } else {
    g.meta = i18n::translate("common.stopped");
  }
  // A partly running project can get both start and stop; restart and remove are offered in any
  // state.
  if (startable) g.actions.push_back("group.start");
  if (stoppable) g.actions.push_back("group.stop");
  g.actions.push_back("group.restart");
  g.actions.push_back("group.remove");
  return g;
}

// Both ways of sorting are stable, so equal rows keep their order and passing the limit of 20 rows
// does not reshuffle them.
void sort_rows(std::vector<const ContainerModel*>& rows, ContainerSort sort, const LiveStats& stats) {
  auto less = [&](const ContainerModel* a, const ContainerModel* b) { return compare_containers(sort, stats, *a, *b); };
  // Short lists, the common case, sort fastest by insertion.
  if (rows.size() <= 20) {
    for (size_t i = 1; i < rows.size(); ++i) {
      // Moves a row forward only while it is strictly less than its neighbour; swapping equal rows
      // would lose the stability.
      for (size_t j = i; j > 0 && less(rows[j], rows[j - 1]); --j) std::swap(rows[j], rows[j - 1]);
    }
  } else {
    std::stable_sort(rows.begin(), rows.end(), less);
  }
}

template <class MakeRow>
auto present_rows(const std::vector<const ContainerModel*>& models, const LiveStats& stats,
                  const std::optional<std::string>& selection, MakeRow& make_row) {
  // The call inside decltype is not evaluated, so front() does no harm when models is empty.
  std::vector<decltype(make_row(*models.front(), nullptr, false))> rows;
  rows.reserve(models.size());
  for (auto* m : models) {
    auto it = stats.find(m->id);
    // A container without a reading is passed on as null, not as a reading of zeros, so that its
    // row can show dashes.
    rows.push_back(make_row(*m, it == stats.end() ? nullptr : &it->second, selection && *selection == m->id));
  }
  return rows;
}

// The list with its rows made by `make_row(model, stats or null, selected)`.
template <class Row, class MakeRow>
ContainerListOf<Row> present_list(const ContainerMap& containers, const LiveStats& stats, const ListSettings& settings,
                                  MakeRow make_row) {
  ContainerListOf<Row> list;
  list.filter = settings.filter;
  list.search = settings.search;
  list.sort = settings.sort;
  // Trimmed and lower-cased once here, as search_matches expects; list.search above keeps the text
  // as typed.
  std::string query = text::unicode_lower(text::trim_unicode_space(settings.search));

  std::map<std::string, std::vector<const ContainerModel*>> shown_by_project;
  std::map<std::string, std::vector<const ContainerModel*>> all_by_project;
  std::vector<const ContainerModel*> other;
  for (const auto& [id, m] : containers) {
    bool live = is_live(m.state);
    // Counted before the filter and the search are applied, so the totals stay the same while the
    // user narrows the list.
    list.counts.all += 1;
    list.counts.running += live;
    list.counts.stopped += !live;
    list.counts.healthy += live && m.health == HealthStatus::healthy;
    list.counts.unhealthy += live && m.health == HealthStatus::unhealthy;
    // Also comes before the filter, so that a group's header and rank describe the whole project.
    if (m.project) all_by_project[*m.project].push_back(&m);
    if (!passes_filter(m, settings.filter)) continue;
    if (!query.empty() && !search_matches(m, query)) continue;
    if (m.project) {
      shown_by_project[*m.project].push_back(&m);
    } else {
      other.push_back(&m);
    }
  }

  // Holds addresses of keys and values within the two maps. They stay valid because std::map does
  // not move its elements when others are added.
  struct Entry {
    const std::string* project;
    std::vector<const ContainerModel*>* shown;
    const std::vector<const ContainerModel*>* all;
    GroupKey key;
  };
  std::vector<Entry> entries;
  for (auto& [project, shown] : shown_by_project) {
    // This finds an existing list: a container enters shown_by_project only after it has been
    // added to all_by_project.
    const auto& all = all_by_project[project];
    entries.push_back({&project, &shown, &all, group_sort_key(all, settings.sort, stats)});
  }
  // The project name settles ties, and project names are unique here. Sorting by name gives each
  // group the same key, so the name alone decides.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.key.whole != b.key.whole) return a.key.whole < b.key.whole;
    int c = total_order(a.key.real, b.key.real);
    if (c != 0) return c < 0;
    return *a.project < *b.project;
  });
  for (Entry& e : entries) {
    auto g = present_group_header<Row>(*e.project, *e.all, settings.collapsed.contains(*e.project));
    sort_rows(*e.shown, settings.sort, stats);
    g.rows = present_rows(*e.shown, stats, settings.selection, make_row);
    list.groups.push_back(std::move(g));
  }
  sort_rows(other, settings.sort, stats);
  list.other = present_rows(other, stats, settings.selection, make_row);

  // Tells an empty system from a search or filter without matches. A project with no visible
  // container gets no group, so two empty lists mean that nothing matched.
  if (containers.empty()) {
    list.empty = EmptyVM{i18n::translate("containers.containersPresenter.noContainersYet"),
                         i18n::translate("containers.containersPresenter.runDockerContextPemrowRunToStartOne"), false};
  } else if (list.groups.empty() && list.other.empty()) {
    list.empty = EmptyVM{i18n::translate("containers.containersPresenter.noContainersMatch"),
                         i18n::translate("containers.containersPresenter.tryAnotherSearchOrFilter"), true};
  }
  return list;
}

}  // namespace

// Whole seconds with the fraction dropped, so 90.9 gives 90. The result is negative when the time
// lies after now by a second or more.
int64_t seconds_since(const UtcTime& time, SysTime now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - std::chrono::time_point_cast<SysTime::duration>(time)).count();
}

std::string state_text(ContainerState state) {
  switch (state) {
    case ContainerState::created: return i18n::translate("common.created");
    case ContainerState::running: return i18n::translate("common.running");
    case ContainerState::paused: return i18n::translate("common.paused");
    case ContainerState::restarting: return i18n::translate("present.statusText.restarting");
    case ContainerState::dead: return i18n::translate("common.dead");
    case ContainerState::exited:
    case ContainerState::unknown: return i18n::translate("common.exited");
  }
  return i18n::translate("common.exited");
}

StateRole state_role(ContainerState state) {
  switch (state) {
    case ContainerState::running: return StateRole::running;
    case ContainerState::paused: return StateRole::paused;
    case ContainerState::restarting: return StateRole::partial;
    case ContainerState::dead: return StateRole::unhealthy;
    case ContainerState::created:
    case ContainerState::exited:
    case ContainerState::unknown: return StateRole::stopped;
  }
  return StateRole::stopped;
}

// The actions a row offers, in order. Paused differs from running in one place, unpause instead of
// pause; states not listed can be started or removed.
std::vector<std::string> container_actions(ContainerState state) {
  switch (state) {
    case ContainerState::running:
      return {"container.stop", "container.restart", "container.pause", "container.kill", "container.remove"};
    case ContainerState::paused:
      return {"container.stop", "container.restart", "container.unpause", "container.kill", "container.remove"};
    case ContainerState::restarting: return {"container.stop", "container.kill", "container.remove"};
    default: return {"container.start", "container.remove"};
  }
}

// A strict "comes before", as the sort functions need: two equal containers give false both ways.
// Created, CPU and memory run from high to low, and each sort falls back to the name order on a
// tie so that rows do not jump about while values are equal.
bool compare_containers(ContainerSort sort, const LiveStats& stats, const ContainerModel& a, const ContainerModel& b) {
  switch (sort) {
    case ContainerSort::name: return name_order(a, b) < 0;
    case ContainerSort::status: {
      int pa = status_position(a.state), pb = status_position(b.state);
      return pa != pb ? pa < pb : name_order(a, b) < 0;
    }
    case ContainerSort::created: return a.created != b.created ? a.created > b.created : name_order(a, b) < 0;
    case ContainerSort::cpu: {
      int c = total_order(cpu_value(stats, a.id), cpu_value(stats, b.id));
      // The sign is turned round here, c > 0, to put the highest value first; the name order keeps
      // its normal direction.
      return c != 0 ? c > 0 : name_order(a, b) < 0;
    }
    case ContainerSort::memory: {
      int64_t ma = memory_value(stats, a.id), mb = memory_value(stats, b.id);
      return ma != mb ? ma > mb : name_order(a, b) < 0;
    }
  }
  return false;
}

// Expects q already lower-cased and trimmed. It tries the start of the id, then the container's
// private ports, then the search text.
bool search_matches(const ContainerModel& m, std::string_view q) {
  // The start of an id counts from four characters on, so short words made of hex digits do not
  // match ids by chance.
  if (q.size() > 3 && std::string_view(m.id).starts_with(q)) return true;
  for (const PublishedPort& p : m.ports) {
    // A port must match as a whole: "80" finds 80 but not 8080.
    if (q == std::to_string(p.private_port)) return true;
  }
  const std::string& text = m.search_text;
  // The search text holds the id lower-cased, after a "|"; occurrences touching it do not count.
  std::string id_part = "|" + text::unicode_lower(m.id);
  size_t p = text.find(id_part);
  size_t from = 0;
  while (true) {
    size_t at = text.find(q, from);
    if (at == std::string::npos) return false;
    // Accepts a hit that ends before the id part or begins after it. In "web|abcdef12" that part
    // covers positions 3 to 11: "web" ends at 3 and counts, while "cde" at 6 lies inside and is
    // passed over.
    if (p == std::string::npos || at + q.size() <= p || at >= p + id_part.size()) return true;
    // Advances by at least one position, so the loop moves on whatever the length of q.
    from = at + std::max<size_t>(q.size(), 1);
  }
}

ContainerRowVM present_container_row(const ContainerModel& m, const ContainerStats* stats, SysTime now, bool selected) {
  ContainerRowVM row;
  bool live = is_live(m.state);
  row.id = m.id;
  row.title = container_title(m);
  row.subtitle = m.service ? m.name : m.image;
  row.dot = state_role(m.state);
  row.state = state_text(m.state);
  row.status = status_text(m, now);
  // A live container without a known health gets no badge.
  if (live) {
    if (m.health == HealthStatus::starting) {
      row.badge = i18n::translate("present.rowPresenter.starting");
      row.badge_role = StateRole::partial;
    } else if (m.health == HealthStatus::healthy) {
      row.badge = i18n::translate("common.healthy");
      row.badge_role = StateRole::running;
    } else if (m.health == HealthStatus::unhealthy) {
      row.badge = i18n::translate("common.unhealthy");
      row.badge_role = StateRole::unhealthy;
    }
  } else if (m.state != ContainerState::restarting) {
    // Restarting is left out here, so such a container is not labelled as stopped while it comes
    // back.
    row.badge = i18n::translate("common.stopped");
  }
  row.oom = !live && m.oom_killed;
  // Matches the case in which status_text leaves the code out of its text.
  if (m.state == ContainerState::exited && m.exit_code != 0) row.exit_code = m.exit_code;
  // The row has room for one port and gives the rest as a number: five ports yield one chip and
  // more_ports = 4.
  if (live && !m.ports.empty()) {
    row.chips.push_back(port_chip(m.ports.front()));
    row.more_ports = m.ports.size() - 1;
  }
  if (live) {
    // A missing reading and a reading without a CPU figure look the same here, but memory is still
    // shown in the second case.
    std::string c = stats && stats->cpu ? i18n::translate_with_args("units.cpuPercent", {*stats->cpu}) : "\u2014%";
    row.cpu = i18n::translate_with_args("metrics.cpu", {c});
    row.mem = stats ? size_text(stats->memory) : "\u2014";
  } else {
    row.cpu = "\u2014";
  }
  row.actions = container_actions(m.state);
  row.selected = selected;
  return row;
}

ContainerListVM present_containers_list(const ContainerMap& containers, const LiveStats& stats,
                                        const ListSettings& settings, SysTime now) {
  return present_list<ContainerRowVM>(containers, stats, settings, [&](const ContainerModel& m, const ContainerStats* live, bool selected) {
    return present_container_row(m, live, now, selected);
  });
}

ContainerListOf<json::Written> present_containers_list(const ContainerMap& containers, const LiveStats& stats,
                                                       const ListSettings& settings, SysTime now, RowCache& rows) {
  auto list = present_list<json::Written>(containers, stats, settings, [&](const ContainerModel& m, const ContainerStats* live, bool selected) {
    return json::Written{rows.row(m, live, now, selected)};
  });
  // Runs once per list, after all of its rows have been requested from the cache; sweeping earlier
  // would come before the cache had seen which rows this list uses.
  rows.sweep();
  return list;
}

}  // namespace pemrow
