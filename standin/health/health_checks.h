#pragma once
// Runs the containers' health checks, as a Docker engine does and Podman leaves to systemd
// timers (absent here): each running container with a check is checked on its own schedule
// through Podman's healthcheck endpoint, and its health record follows Docker's rules
// (health_rules.h). A change of status is told on the events streams as a Docker engine tells it.
//
// The running containers are learnt from the engine itself (its list when following starts,
// then its container events), so a container started by any path is checked. Only an engine
// that is Podman is followed: any other runs its own checks. The checks run on the supervisor's
// one event-loop thread, beside and never inside the docker pipe's requests.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "standin/events/event_log.h"
#include "standin/health/health_rules.h"

namespace pemrow::standin {

class HealthChecks {
 public:
  HealthChecks(boost::asio::any_io_executor executor, std::filesystem::path engine_socket, EventLog& events);
  ~HealthChecks();

  // Starts following the engine (when its API becomes usable).
  void start();
  // Ends every check and the following, and forgets the records (when the API stops being usable).
  void stop();

  // The records in the engine's replies: `Health` of each listed container, `State.Health` of an
  // inspect. Containers the stand-in never checked keep what the engine wrote.
  void add_to_list(nlohmann::json& containers) const;
  void add_to_inspect(nlohmann::json& inspect) const;

  // How many containers are being checked now.
  std::size_t checking() const;

 private:
  struct Container {
    HealthConfig config;
    HealthClock::time_point started_at;
    std::string image;
    std::string name;
    std::map<std::string, std::string> labels;
    HealthRecord record;
    std::uint64_t run = 0;  // the check loop of an older run gives up
    bool checking = false;
    std::shared_ptr<boost::asio::steady_timer> next;  // the wait for the next check
  };

  boost::asio::awaitable<void> follow(std::uint64_t generation);
  void on_event(std::string_view line, std::uint64_t generation);
  boost::asio::awaitable<void> watch(std::string id, std::uint64_t generation);
  boost::asio::awaitable<void> check_loop(std::string id, std::uint64_t run, std::uint64_t generation);
  // None when the container no longer runs.
  boost::asio::awaitable<std::optional<HealthResult>> run_check(const std::string& id, const HealthConfig& config);
  void end_checks(const std::string& id);
  bool current(std::uint64_t generation) const { return generation == generation_ && following_; }

  boost::asio::any_io_executor executor_;
  std::filesystem::path engine_socket_;
  EventLog& events_;
  std::map<std::string, Container> containers_;
  std::map<std::string, std::uint64_t> changes_;  // events seen per container: a watch of an older one gives up
  std::uint64_t generation_ = 0;                  // grows with every start and stop
  std::uint64_t next_run_ = 0;
  bool following_ = false;
  std::shared_ptr<boost::asio::local::stream_protocol::socket> events_stream_;
};

}  // namespace pemrow::standin
