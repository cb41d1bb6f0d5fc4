#pragma once
// The hub's record of one container, built once per list fetch from the engine's summary. It holds
// everything more than one presenter derives from the raw summary (display name, de-duplicated
// published ports, Compose labels, parsed run times, the lower-case search text), so presenters
// never parse labels or times themselves.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/model/devcontainer.h"
#include "core/json/date_time.h"

namespace pemrow {

using UtcTime = json::DateTime;


struct PublishedPort {
  std::string type;               // protocol as the engine writes it ("tcp")
  std::optional<std::string> ip;  // host address
  uint16_t private_port = 0;
  uint16_t public_port = 0;

  bool operator==(const PublishedPort&) const = default;
};

struct ContainerModel {
  std::string id;
  std::string name;
  std::string image;
  std::string image_id;
  std::vector<PublishedPort> ports;
  std::vector<Mount> mounts;
  std::string search_text;
  std::optional<std::string> project;
  std::optional<std::string> service;
  std::optional<std::string> working_folder;
  std::optional<std::string> compose_file;
  std::optional<std::string> description;
  int64_t created = 0;
  int64_t exit_code = 0;
  int64_t restart_count = 0;
  std::optional<UtcTime> started;
  std::optional<UtcTime> finished;
  bool oom_killed = false;
  std::optional<Devcontainer> devcontainer;
  std::optional<HealthStatus> health;
  ContainerState state = ContainerState::unknown;

  bool operator==(const ContainerModel&) const = default;
};

ContainerModel container_from_summary(const ContainerSummary& summary);

// Running or paused: "live" throughout the hub.
bool is_live(ContainerState state);
// Running, paused or restarting.
bool is_stoppable(ContainerState state);
// The service when the container has one, else its name.
const std::string& container_title(const ContainerModel& model);

// The Compose file name: the file name of the first comma-separated entry read as a Windows path.
std::string compose_file_name(std::string_view config_files);

}  // namespace pemrow
