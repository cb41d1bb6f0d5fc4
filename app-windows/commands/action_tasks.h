#pragma once
// The two background tasks behind the user's container and machine actions. Whoever starts them
// does not wait; they report only failures, as one error toast; success shows in the views.

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/runtime/task.h"

namespace pemrow {

class Hub;

struct EngineRequest {
  std::string method;  // "POST" or "DELETE"
  std::string path;
  bool operator==(const EngineRequest&) const = default;
};

// The engine request of a container action on one container; none for an unknown action.
std::optional<EngineRequest> container_action_request(std::string_view action, std::string_view id);
// One request per id that the action forms a request for, in the order of the ids.
std::vector<EngineRequest> container_action_requests(std::string_view action, const std::vector<std::string>& ids);

// A `group.` action expands to the project's containers. Every request is sent at once; then the
// refresh is signalled, and the first failure (in id order) is toasted.
Task<void> container_action_task(std::shared_ptr<Hub> hub, std::string action, std::string target);
// `vm.start` or `vm.stop` through `pemrow`; any other action does nothing.
Task<void> vm_action_task(std::shared_ptr<Hub> hub, std::string action);

// The arguments of a machine action; none for another action.
std::optional<std::vector<std::string>> vm_action_arguments(std::string_view action);

// Starts the container-action task and returns at once.
void spawn_container_action(std::shared_ptr<Hub> hub, std::string action, std::string target);
void spawn_vm_action(std::shared_ptr<Hub> hub, std::string action);

}  // namespace pemrow
