#pragma once
// Switching a container's file watchers to polling. A Compose container is not touched: its
// service's `environment:` lines are put on the clipboard. Any other container, once the user
// agrees, is re-created under its name through the shared re-create procedure with the four
// polling variables added to its environment.

#include <functional>
#include <memory>
#include <string>

#include "core/runtime/task.h"

namespace pemrow {
class Hub;
}

namespace pemrow::shares {

// The Compose lines: "environment:" and one line per polling variable, without a final line feed.
std::string compose_polling_environment();

// What the switch asks of the desktop; every member may be awaited from a runtime thread.
struct SwitchUi {
  std::function<Task<bool>(std::string caption, std::string text)> ask;  // true on Yes
  std::function<Task<bool>(std::string text)> copy;                      // true when the clipboard took it
  std::function<void(std::string text, bool error)> toast;
};

// Reports every outcome as a toast; nothing is reported on No or when the clipboard refuses.
Task<void> polling_switch(SwitchUi ui, std::shared_ptr<Hub> hub, std::string id);

}  // namespace pemrow::shares
