#pragma once
// The mirroring switch: the machine configuration key `sync_binds`, read and written only through
// the supervisor's command-line program. Every read also refreshes the shares state, so the other
// views follow the switch at once; a change may take effect only after a restart, and the row
// says so.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/shares_state.h"
#include "core/error/error.h"
#include "core/json/json.h"
#include "core/runtime/task.h"

namespace pemrow::shares {

struct SyncSettingVM {
  bool available = false;
  bool on = false;
  std::string title;
  std::string description;
  std::optional<std::string> notice;
  std::optional<std::string> error;
};
constexpr auto describe(json::Tag<SyncSettingVM>) {
  using namespace json;
  using S = SyncSettingVM;
  return record<S>("SyncSettingVM", defaulted("available", &S::available), defaulted("on", &S::on),
                   defaulted("title", &S::title), defaulted("description", &S::description),
                   defaulted("notice", &S::notice), defaulted("error", &S::error));
}

// Runs the command-line program with these arguments after `--root` and the data root.
using CliRun = std::function<Task<Result<std::string>>(std::vector<std::string>)>;

// `config get --json`, decoded as one JSON value.
Task<Result<nlohmann::json>> read_share_settings(const CliRun& run);

SyncSettingVM sync_setting_view(const nlohmann::json* reply, std::optional<std::string> error);

// What a command needs around the switch: the runner, the state, and the change signal.
struct SettingsContext {
  CliRun run;
  SharesStore* store;
  std::function<void()> changed;  // republish and tell the pages; called only after a real change
};

Task<SyncSettingVM> shares_settings(SettingsContext context);
// Writes the switch against the hash just read; a write refused because the configuration
// "changed since it was read" is tried once more with a fresh hash. The view shows what the
// configuration holds afterwards.
Task<SyncSettingVM> shares_settings_set(SettingsContext context, bool on);

}  // namespace pemrow::shares
