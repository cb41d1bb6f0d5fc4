/*
 * Pairs each record of a statistics line with a describe table that maps JSON names to members.
 * The records nest: a tick holds one machine record, which holds its memory figures, and a list of
 * container records. The container records then feed stats_history_push, where optional figures
 * stay optional as samples. The tables stand in the records' own namespace, where lookup through
 * the tag's template argument can find them.
 */
#pragma once
// One line of the supervisor's usage statistics stream (GET /pemrow/stats?interval=2), read from
// its text. Every member is defaulted; an absent figure (null or missing) is not zero: it means
// the supervisor has none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct SystemMemory {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t used = 0;
};
constexpr auto describe(json::Tag<SystemMemory>) {
  using namespace json;
  return record<SystemMemory>("SystemMemory", defaulted("Total", &SystemMemory::total),
                              defaulted("Available", &SystemMemory::available),
                              defaulted("Used", &SystemMemory::used));
}

struct SystemStats {
  std::uint32_t cpus = 0;
  std::optional<double> cpu;  // percent over all processors
  SystemMemory memory;
};
constexpr auto describe(json::Tag<SystemStats>) {
  using namespace json;
  // "CPUs" and "CPU" are two separate figures, the processor count and the load in percent; only
  // the load can be absent.
  return record<SystemStats>("SystemStats", defaulted("CPUs", &SystemStats::cpus), defaulted("CPU", &SystemStats::cpu),
                             defaulted("Memory", &SystemStats::memory));
}

struct ContainerStats {
  std::string id;
  std::string name;
  bool paused = false;
  std::optional<double> cpu;  // percent
  // Not optional, unlike cpu above: a missing Memory reads as 0 and enters the history as a real
  // sample of 0.
  std::uint64_t memory = 0;
  std::uint64_t memory_limit = 0;
  std::uint64_t pids = 0;
  std::uint64_t net_rx = 0;
  std::uint64_t net_tx = 0;
  // The history adds receive and transmit into one sample, and block read and write into another.
  // If either half is absent the sum is absent too, so half a rate is never drawn as the whole.
  std::optional<double> net_rx_rate;  // bytes per second
  std::optional<double> net_tx_rate;
  std::optional<double> block_read_rate;
  std::optional<double> block_write_rate;
};
constexpr auto describe(json::Tag<ContainerStats>) {
  using namespace json;
  using C = ContainerStats;
  return record<C>("ContainerStats", defaulted("Id", &C::id), defaulted("Name", &C::name),
                   defaulted("Paused", &C::paused), defaulted("CPU", &C::cpu), defaulted("Memory", &C::memory),
                   defaulted("MemoryLimit", &C::memory_limit), defaulted("PIDs", &C::pids),
                   defaulted("NetRx", &C::net_rx), defaulted("NetTx", &C::net_tx),
                   defaulted("NetRxRate", &C::net_rx_rate), defaulted("NetTxRate", &C::net_tx_rate),
                   defaulted("BlockReadRate", &C::block_read_rate),
                   defaulted("BlockWriteRate", &C::block_write_rate));
}

// One moment for the machine and its containers together; a line without Containers gives an empty
// list, not an error.
struct StatsTick {
  std::optional<std::string> time;  // as the supervisor writes it; not interpreted
  std::optional<double> elapsed;
  SystemStats system;
  std::vector<ContainerStats> containers;
};
constexpr auto describe(json::Tag<StatsTick>) {
  using namespace json;
  return record<StatsTick>("StatsTick", defaulted("Time", &StatsTick::time), defaulted("Elapsed", &StatsTick::elapsed),
                           defaulted("System", &StatsTick::system),
                           defaulted("Containers", &StatsTick::containers));
}

}  // namespace pemrow
