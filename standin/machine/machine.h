#pragma once
// The supervisor's "machine": the container engine of one data root, started and stopped on
// request and watched while it runs. Every change of its state is a new report with the next
// sequence number; readers wait for reports newer than the last one they saw.
//
// All of it runs on one strand (the supervisor's single-threaded event loop), so nothing here
// is locked.

#include <chrono>
#include <deque>
#include <vector>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "standin/config/config_toml.h"
#include "standin/machine/daemon_child.h"
#include "standin/machine/engine_layout.h"
#include "standin/machine/machine_state.h"

namespace pemrow::standin {

struct MachineOptions {
  std::filesystem::path root;
  std::filesystem::path engine_socket;  // where the engine serves its API
  bool external_engine = false;         // the engine runs on its own; start and stop only watch it
  std::chrono::steady_clock::duration start_limit = std::chrono::seconds(90);
  std::chrono::steady_clock::duration engine_stop_limit = std::chrono::seconds(15);
};

enum class RequestOutcome { accepted, busy };

class Machine {
 public:
  Machine(boost::asio::any_io_executor executor, MachineOptions options);
  ~Machine();

  const MachineState& state() const { return state_; }
  // The settings the running machine was started with.
  const std::optional<MachineConfig>& applied_config() const { return applied_config_; }
  const std::filesystem::path& engine_socket() const { return options_.engine_socket; }

  // Both return at once; the change shows in the reports. A start while stopping, or a stop
  // while starting is refused as busy only where it cannot be honoured.
  RequestOutcome start();
  RequestOutcome stop();
  // Stops the machine and returns when it is stopped (used when the supervisor exits).
  boost::asio::awaitable<void> shut_down();

  // The reports after `seen`, oldest first, as far back as the last 64; the current report when
  // `seen` is older than that.
  std::vector<MachineState> reports_after(std::uint64_t seen) const;

  // Returns once a report newer than `seen` exists (at once when one does).
  boost::asio::awaitable<void> wait_newer_than(std::uint64_t seen);

  // Called with true when the engine's API becomes usable and false when it stops being so.
  std::function<void(bool)> on_api_ready;
  // Around the containers' run: called once the engine answers, before any container starts;
  // containers start once `containers_may_start` holds (asked again every 100 ms); called again
  // once every container is stopped, before the engine ends (or after it ended by itself).
  std::function<void()> before_containers_start;
  std::function<bool()> containers_may_start;
  std::function<void()> after_containers_stop;
  // Whether a container binding these sources may resume at a start; one held back stays on the
  // list of containers to resume at the next start.
  std::function<bool(const std::vector<std::string>& bind_sources)> may_resume;

 private:
  boost::asio::awaitable<void> run_start(std::uint64_t run);
  boost::asio::awaitable<void> run_stop(std::uint64_t run);
  boost::asio::awaitable<void> watch_engine(std::uint64_t run);
  boost::asio::awaitable<bool> engine_answers();
  boost::asio::awaitable<void> boot_containers();
  boost::asio::awaitable<bool> end_engine();
  void fail_run(Reason reason);
  void set_api_ready(bool ready);
  void publish();

  boost::asio::any_io_executor executor_;
  MachineOptions options_;
  EngineLayout layout_;
  MachineState state_;
  std::deque<MachineState> history_;
  std::optional<MachineConfig> applied_config_;
  std::unique_ptr<DaemonChild> engine_;
  std::uint64_t engine_generation_ = 0;
  std::uint64_t run_ = 0;  // increases with every start and stop request: a task of an older run gives up
  bool api_ready_ = false;
  boost::asio::steady_timer changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pemrow::standin
