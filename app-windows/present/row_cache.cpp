/*
 * Keeps each container's row as written JSON text and hands it back while the inputs it was built
 * from still compare equal. row() marks the entry it serves, and sweep() erases the unmarked
 * entries and clears the marks, so it belongs after a full pass of row() calls: two sweeps in a
 * row empty the cache.
 */
#include "app-windows/present/row_cache.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/model/views/containers_view.h"
#include "app-windows/present/containers_list.h"

namespace pemrow {

namespace {

// The time texts ("Up 5 minutes", "Exited 2 hours ago") change with the whole minutes elapsed.
std::optional<int64_t> minutes(const std::optional<UtcTime>& time, std::chrono::system_clock::time_point now) {
  if (!time) return std::nullopt;
  // Whole minutes only: 119 seconds give 1 and 120 give 2, so a row is rewritten at most once a
  // minute for its age.
  return seconds_since(*time, now) / 60;
}

}  // namespace

const std::string& RowCache::row(const ContainerModel& model, const ContainerStats* stats,
                                 std::chrono::system_clock::time_point now, bool selected) {
  const i18n::Table* table = &i18n::current_bundle();
  std::optional<double> cpu = stats ? stats->cpu : std::nullopt;
  uint64_t memory = stats ? stats->memory : 0;
  std::optional<int64_t> started = minutes(model.started, now);
  std::optional<int64_t> finished = minutes(model.finished, now);

  // The returned reference points into this entry. Other insertions leave it valid, but sweep()
  // may erase it and a later call for the same id may rewrite it.
  auto [it, added] = rows_.try_emplace(model.id);
  Kept& kept = it->second;
  kept.asked = true;
  // The cheap comparisons come first and the whole container record last.
  if (!added && kept.table == table && kept.selected == selected && kept.has_stats == (stats != nullptr) &&
      kept.cpu == cpu && kept.memory == memory && kept.started_minutes == started &&
      kept.finished_minutes == finished && kept.model == model) {
    return kept.text;
  }
  kept.text = json::write_compact(present_container_row(model, stats, now, selected));
  kept.model = model;
  kept.has_stats = stats != nullptr;
  kept.cpu = cpu;
  kept.memory = memory;
  kept.selected = selected;
  kept.started_minutes = started;
  kept.finished_minutes = finished;
  kept.table = table;
  return kept.text;
}

void RowCache::sweep() {
  std::erase_if(rows_, [](const auto& entry) { return !entry.second.asked; });
  for (auto& [id, kept] : rows_) kept.asked = false;
}

}  // namespace pemrow
