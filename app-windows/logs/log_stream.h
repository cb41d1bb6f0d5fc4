#pragma once
// The task that feeds the open log view with one container's output: a followed logs request over
// the docker pipe, split into lines, handed over one read at a time; resumed without repeats after
// the stream ends, waiting while the container is stopped, retried with growing delays.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app-windows/logs/logs.h"
#include "core/runtime/task.h"

namespace pemrow::logs {

struct StreamLinks {
  std::string pipe;  // the docker pipe
  // Whether the hub's list shows the container running; none when the list does not hold it.
  std::function<std::optional<bool>(const std::string& id)> running_in_list;
};

// How long the task waits between looks at a stopped container, and at least before it reconnects
// to a stream that ended without a byte (an engine that ends such streams at once would otherwise
// be asked again and again without pause).
inline constexpr std::chrono::milliseconds stopped_poll{400};

Task<void> stream_container_logs(StreamLinks links, std::string id, std::shared_ptr<Logs> logs, std::uint64_t session);

}  // namespace pemrow::logs
