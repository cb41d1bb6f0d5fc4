#pragma once
// The container list's rows kept as written text between publications. A statistics tick every two
// seconds rebuilds the whole list, yet most rows show the same texts as before: a row is presented
// and written again only when something it shows may have changed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "app-windows/model/container_model.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/i18n/table.h"

namespace pemrow {

class RowCache {
 public:
  // The row's compact text: the one kept for this container unless its record, its processor or
  // memory reading, its selection, the whole minutes its time texts count or the language changed.
  const std::string& row(const ContainerModel& model, const ContainerStats* stats,
                         std::chrono::system_clock::time_point now, bool selected);
  // Drops the rows not asked for since the last sweep.
  void sweep();

 private:
  struct Kept {
    ContainerModel model;
    bool has_stats = false;
    std::optional<double> cpu;
    uint64_t memory = 0;
    bool selected = false;
    std::optional<int64_t> started_minutes;
    std::optional<int64_t> finished_minutes;
    const i18n::Table* table = nullptr;
    std::string text;
    bool asked = false;
  };
  std::unordered_map<std::string, Kept> rows_;
};

}  // namespace pemrow
