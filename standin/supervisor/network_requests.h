#pragma once
// Network requests on the docker pipe (create, remove, connect, disconnect, prune): Podman makes
// these changes without an event of its own (or, for connect and disconnect, with one that
// names only the container), so the stand-in writes the events a Docker engine would. What the
// events name (ids, names, drivers) is looked up before the request goes to the engine, while it
// still exists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "standin/events/event_log.h"

namespace pemrow::standin {

struct NetworkNames {
  std::string id;
  std::string name;
  std::string driver;
};

struct NetworkChange {
  std::string action;                    // create, destroy, connect, disconnect or prune
  std::string network;                   // as the request's path names it (none for create, prune)
  std::optional<std::string> container;  // full id, for connect and disconnect
  std::vector<NetworkNames> before;      // the named network, or every network before a prune
  std::int64_t from_ns = 0;              // when the request went to the engine
  std::optional<std::uint64_t> mark;     // of a connect or disconnect, in the event log
};

// The request's action from its method and path; none for any other request.
std::optional<std::pair<std::string, std::string>> network_action(std::string_view method, std::string_view path);

// Marks a connect or disconnect in `log` from now on, so that Podman's event of it, which may
// reach a stream before the engine's answer reaches the stand-in, is left out.
boost::asio::awaitable<NetworkChange> look_before(std::filesystem::path engine, std::string action, std::string network,
                                                  const std::string& request_body, EventLog& log);

// After the engine answered `status` with `reply_body`: writes the events of the change to
// `log` (none for a failed request).
boost::asio::awaitable<void> tell_network_change(std::filesystem::path engine, const NetworkChange& change,
                                                 unsigned status, const std::string& reply_body,
                                                 const std::string& request_body, EventLog& log);

}  // namespace pemrow::standin
