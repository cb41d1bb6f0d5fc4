#pragma once
// Completes Podman's container list with what a Docker engine's list and the supervisor's own
// `Pemrow` member carry (see standin/proxy/container_last_run.h): one request to the engine's
// own list, and an inspect only for runs not seen before.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "standin/supervisor/supervisor_context.h"

namespace pemrow::standin {

// `containers` is the reply of GET /containers/json; left as it is when the engine's own list
// cannot be had.
boost::asio::awaitable<void> add_container_runs(SupervisorContext& context, nlohmann::json& containers);

}  // namespace pemrow::standin
