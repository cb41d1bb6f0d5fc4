#pragma once
// Starting an edit of a container: its inspect documents read, the edit form built, handed to the
// run sheet, and the sheet shown filled in (`runSheetEdit`). Every outcome is reported here.

#include <memory>
#include <string>

#include "app-windows/hub/hub.h"
#include "app-windows/run/sheet.h"
#include "core/runtime/task.h"
#include "platform/shell/shell.h"

namespace pemrow::run {

// The run sheet of the process, created on first use.
std::shared_ptr<Sheet> sheet_state(shell::Shell& app, const Hub& hub);

// The container's inspect document; a reply that is not a JSON object fails like one that does not
// decode.
Task<Result<nlohmann::json>> inspect_for_edit(std::string pipe, std::string id);

Task<void> edit_container(shell::Shell& app, std::shared_ptr<Hub> hub, std::string id);

}  // namespace pemrow::run
