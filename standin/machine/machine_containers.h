#pragma once
// What happens to the containers when the machine stops and starts, as in a virtual machine that
// shuts down and boots: a stop ends every container (each with its own stop timeout, then
// killed), and a start brings back the ones whose restart policy asks for it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "standin/machine/engine_layout.h"

namespace pemrow::standin {

struct ContainersStopped {
  bool complete = false;             // the engine lists no running container any more
  std::vector<std::string> resume;   // `unless-stopped` containers that were running
};

// Stops every running container through the engine's API and waits for them.
boost::asio::awaitable<ContainersStopped> stop_running_containers(std::filesystem::path socket);

// Whether a container binding these sources (as the engine holds them) may start at a boot.
using MayResume = std::function<bool(const std::vector<std::string>& bind_sources)>;

// Starts the containers with the restart policy `always` and those of `resume`, except those that
// `may_resume` holds back: those are returned.
boost::asio::awaitable<std::vector<std::string>> start_restarting_containers(std::filesystem::path socket,
                                                                             std::vector<std::string> resume,
                                                                             MayResume may_resume);

// Stops every container with the engine's command line, for when its API is gone (the engine
// failed or was killed) and the containers would otherwise outlive it.
boost::asio::awaitable<void> stop_containers_without_api(EngineLayout layout);

// The `unless-stopped` containers to start again at the next start, kept in the data root so that
// they outlive the supervisor. Reading takes them: the file is removed.
std::vector<std::string> take_resume_list(const std::filesystem::path& file);
void save_resume_list(const std::filesystem::path& file, const std::vector<std::string>& ids);

}  // namespace pemrow::standin
