/*
 * Reads and writes the `sync_binds` key by running the command-line program through the caller's
 * `CliRun`, and turns the reply into the row that the page shows. A change is a read for the hash,
 * a write, and another read that feeds both the store and the view. Failures from the program do
 * not leave the two commands as errors; they end as text in the row.
 */
#include "app-windows/shares/settings.h"

#include "app-windows/i18n/catalogue.h"
#include "core/json/value.h"

namespace pemrow::shares {

namespace {

// A missing list, or one of another type, means that no restart notice is shown.
bool restart_names_sync_binds(const nlohmann::json& reply) {
  auto list = reply.find("restart_required");
  if (list == reply.end() || !list->is_array()) return false;
  for (const auto& item : *list) {
    if (item.is_string() && item.get<std::string>() == "sync_binds") return true;
  }
  return false;
}

// An empty hash counts as none, and `write_once` then leaves out `--expect-hash`.
std::optional<std::string> hash_of(const nlohmann::json& reply) {
  auto hash = reply.find("hash");
  if (hash == reply.end() || !hash->is_string() || hash->get<std::string>().empty()) return std::nullopt;
  return hash->get<std::string>();
}

// Read and write belong together: calling this again fetches a new hash, which is what makes a
// retry useful.
Task<Status> write_once(const CliRun& run, const std::string& assignment) {
  auto config = co_await read_share_settings(run);
  if (!config) co_return fail(config.error());
  std::vector<std::string> args = {std::string("config"), std::string("set"), std::string("--json")};
  if (auto hash = hash_of(*config)) {
    args.push_back("--expect-hash");
    args.push_back(*hash);
  }
  args.push_back(assignment);
  auto written = co_await run(std::move(args));
  if (!written) co_return fail(written.error());
  // The reply's content is not used, but output that is not JSON makes the write count as failed.
  auto decoded = json::read_text<nlohmann::json>(*written);
  if (!decoded) co_return fail(decoded.error());
  co_return Status{};
}

}  // namespace

// `run` is held by reference across the await, so the caller must keep it alive until the task is
// done.
Task<Result<nlohmann::json>> read_share_settings(const CliRun& run) {
  // Named first: g++ 12 mishandles literal initialisers inside a co_await expression.
  std::vector<std::string> args = {std::string("config"), std::string("get"), std::string("--json")};
  auto out = co_await run(std::move(args));
  if (!out) co_return fail(out.error());
  co_return json::read_text<nlohmann::json>(*out);
}

SyncSettingVM sync_setting_view(const nlohmann::json* reply, std::optional<std::string> error) {
  SyncSettingVM vm;
  std::optional<bool> on = reply ? sync_binds_of(*reply) : std::nullopt;
  vm.available = on.has_value();
  vm.on = on.value_or(false);
  vm.title = i18n::translate("windows.sync.setting");
  vm.description = i18n::translate("windows.sync.settingDescription");
  // `on` has a value only if `reply` is not null, so the dereference needs no test of its own.
  if (on && restart_names_sync_binds(*reply)) {
    // The value is the configured one: true with a pending restart reads as "turns on after a
    // restart".
    vm.notice = i18n::translate(*on ? "settings.settingsView.turnsOnAfterARestart" : "settings.settingsView.turnsOffAfterARestart");
  }
  vm.error = std::move(error);
  return vm;
}

Task<SyncSettingVM> shares_settings(SettingsContext context) {
  auto reply = co_await read_share_settings(context.run);
  if (!reply) co_return sync_setting_view(nullptr, short_text(reply.error()));
  if (context.store->update([&](SharesState& s) { apply_settings_reply(s, *reply); })) context.changed();
  co_return sync_setting_view(&*reply, std::nullopt);
}

Task<SyncSettingVM> shares_settings_set(SettingsContext context, bool on) {
  const std::string assignment = on ? "sync_binds=true" : "sync_binds=false";
  Status written = co_await write_once(context.run, assignment);
  // The retry hangs on this wording of the program's message. A second refusal is not retried but
  // shown in the row.
  if (!written && long_text(written.error()).find("changed since it was read") != std::string::npos) {
    written = co_await write_once(context.run, assignment);
  }
  // Read even after a failed write, so the row can show the value still in force beside the error.
  auto reread = co_await read_share_settings(context.run);
  const bool changed = context.store->update([&](SharesState& s) {
    if (reread) {
      apply_settings_reply(s, *reread);
    } else {
      // With no reply the setting is unknown, so the old value is cleared and not left standing.
      set_sync_binds(s, std::nullopt);
    }
  });
  if (changed) context.changed();
  std::optional<std::string> error;
  if (!written) error = short_text(written.error());
  co_return sync_setting_view(reread ? &*reread : nullptr, std::move(error));
}

}  // namespace pemrow::shares
