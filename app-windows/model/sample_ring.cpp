/*
 * Turns container records into bounded sample histories, one push per ring and record, and copies
 * a ring out with its scale for drawing.
 */
#include "app-windows/model/sample_ring.h"

#include <algorithm>

namespace pemrow {

void SampleRing::push(std::optional<double> sample) {
  if (samples_.size() == capacity) samples_.pop_front();
  // The peak outlives the sample that set it: in the cpu ring, which starts at 5, a sample of 10
  // raises it to 11.5 for good.
  if (sample && 1.15 * *sample > peak_) peak_ = 1.15 * *sample;
  samples_.push_back(sample);
}

Ring SampleRing::view() const {
  return Ring{{samples_.begin(), samples_.end()}, std::max(floor_, peak_)};
}

StatsHistory stats_history_new() { return StatsHistory{}; }

std::optional<double> both_rates(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

// Absent figures are pushed too, so the four rings stay in step, one slot per record.
void stats_history_push(StatsHistory& history, const ContainerStats& record) {
  history.cpu.push(record.cpu);
  history.memory.push(static_cast<double>(record.memory));
  history.network.push(both_rates(record.net_rx_rate, record.net_tx_rate));
  history.block.push(both_rates(record.block_read_rate, record.block_write_rate));
  history.latest = record;
}

}  // namespace pemrow
