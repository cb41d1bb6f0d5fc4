#pragma once
// The resources pane's native side: one state per process, the five operations its page calls,
// and the two tasks that run the `config` command (at most one at a time, in the order they asked).
// Every change ends in a publication that emits `settingsResources` only when the model's text
// differs from the one last emitted.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app-windows/model/records/vm_state.h"
#include "app-windows/hub/wake.h"
#include "app-windows/settings_resources/resources_state.h"
#include "app-windows/settings_resources/resources_view.h"
#include "core/runtime/task.h"

namespace pemrow::settings_resources {

// What the pane reaches of the rest of the program.
struct PaneHost {
  std::function<VmState()> vm_state;
  std::function<std::filesystem::path()> data_root;
  std::function<void(const std::string& model_json)> emit;  // `settingsResources` to every window
  std::filesystem::path program;                            // the supervisor's command-line program
};

class Resources : public std::enable_shared_from_this<Resources> {
 public:
  Resources(PaneHost host, Executor executor);

  // Forgets the last emitted model, starts a read, and answers the model as it stands.
  SettingsResourcesVM open();
  // Reads again when `focus` or when the machine changed since the last refresh; else publishes.
  void refresh(bool focus);
  void set(const std::string& key, std::int64_t value);
  void apply();
  void revert();

  // The tasks, awaitable for tests; the operations above start them on their own.
  Task<void> load();
  Task<void> save(nlohmann::json change);

  SettingsResourcesVM view();
  ResourcesState state_copy();

 private:
  void publish();
  void start(Task<void> task);

  PaneHost host_;
  Executor executor_;
  std::mutex refresh_lock_;
  std::optional<std::string> refresh_key_;
  std::mutex last_lock_;
  std::optional<std::string> last_json_;
  std::mutex page_lock_;
  ResourcesState page_;
  Notify command_permit_;  // the command lock: one permit, taken by a task for its whole run
};

// The text that identifies the machine for refresh: instance, applied hash and phase, each with
// a form that tells absence apart.
std::string machine_key(const VmState& machine);

}  // namespace pemrow::settings_resources
