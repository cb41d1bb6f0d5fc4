#pragma once
// The engine side of create, remove and prune. A change that the engine accepted asks the event
// watcher for a full refresh (a remove or prune also measures a shown disk page again before it
// replies); a refused one changes nothing and its error is the engine's own words.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app-windows/resources/records/prune_options.h"
#include "app-windows/resources/records/resource_enums.h"
#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::resources {

class ResourcesPage;

// One request over the page's docker pipe; the reply's JSON, or null for an empty or non-JSON body.
Task<Result<nlohmann::json>> request_value(std::string pipe, std::string method, std::string path,
                                           std::optional<nlohmann::json> body = std::nullopt);

// Makes a volume or network and selects it on its page (the engine's name for a volume, the id
// for a network).
Task<Status> create_resource(std::shared_ptr<ResourcesPage> page, std::string page_name, std::string name,
                             std::string labels);
Task<Status> remove_resource(std::shared_ptr<ResourcesPage> page, std::string page_name, std::string target, bool force);
// The report of the prune, in the current language.
Task<Result<std::string>> prune_resources(std::shared_ptr<ResourcesPage> page, PruneKind kind, PruneOptions options);

}  // namespace pemrow::resources
