#pragma once
// The run sheet's tasks: creating a new container from the sheet, and re-creating an edited one
// with roll-back. Each reports through the sheet with the generation it was started with, so a
// newer run of the sheet silences it; `select_after_create` selects the result in the main list.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app-windows/hub/hub.h"
#include "app-windows/run/edit_form.h"
#include "app-windows/run/records/run_spec.h"
#include "app-windows/run/sheet.h"
#include "core/error/error.h"
#include "core/runtime/task.h"

namespace pemrow::run {

// Makes sure the engine has `image`: looks it up, and pulls it only when the engine answers 404,
// showing the pull in the sheet's pulling phase.
Task<Status> pull_if_missing(std::string docker_pipe, std::string image, std::shared_ptr<Sheet> sheet, std::uint64_t generation);

Task<void> create_container_task(std::shared_ptr<Sheet> sheet, std::shared_ptr<Hub> hub, RunSpec spec, nlohmann::json body,
                                 std::uint64_t generation);

Task<void> recreate_container_task(std::shared_ptr<Sheet> sheet, std::shared_ptr<Hub> hub, std::uint64_t generation,
                                   std::shared_ptr<const EditForm> form, RunSpec spec, nlohmann::json body);

// Selects the container once the hub lists it: up to 200 looks, 50 ms apart; then gives up quietly.
Task<void> select_after_create(std::shared_ptr<Hub> hub, std::string id);

}  // namespace pemrow::run
