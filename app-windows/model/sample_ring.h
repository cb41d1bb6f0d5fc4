#pragma once
// Usage histories: a ring of at most 60 optional samples with a floor scale and a peak that only
// grows (to 1.15 times any larger sample), the selected container's four rings and the machine's.

#include <cstddef>
#include <deque>
#include <optional>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/views/ring_view.h"

namespace pemrow {

class SampleRing {
 public:
  static constexpr size_t capacity = 60;
  explicit SampleRing(double scale) : floor_(scale), peak_(scale) {}

  void push(std::optional<double> sample);
  size_t size() const { return samples_.size(); }
  Ring view() const;

 private:
  std::deque<std::optional<double>> samples_;
  double floor_;
  double peak_;
};

struct StatsHistory {
  std::optional<ContainerStats> latest;
  SampleRing cpu{5.0};
  SampleRing memory{67'108'864.0};
  SampleRing network{64'000.0};
  SampleRing block{64'000.0};
};

struct MachineSample {
  std::optional<double> cpu;
  uint64_t memory = 0;
  std::optional<double> network;
};

struct MachineRings {
  SampleRing cpu{10.0};
  SampleRing memory{67'108'864.0};
  SampleRing network{64'000.0};
};

StatsHistory stats_history_new();
void stats_history_push(StatsHistory& history, const ContainerStats& record);

// The sum of two rates when both are present.
std::optional<double> both_rates(const std::optional<double>& a, const std::optional<double>& b);

}  // namespace pemrow
