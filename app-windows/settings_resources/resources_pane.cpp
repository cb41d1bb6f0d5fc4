/*
 * Runs the pane's operations. Edits change page_ at once under page_lock_, while reads and writes
 * of the config run as tasks that queue for command_permit_, wait for the command with no mutex
 * held, then store the outcome in page_. A publish follows each stored change, after page_lock_ is
 * released, because view takes that lock itself.
 */
#include "app-windows/settings_resources/resources_pane.h"

#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::settings_resources {

// Present text gets a "+" and absence is "-", so an empty instance differs from none; instance "a"
// with nothing applied begins "+a|-|".
std::string machine_key(const VmState& machine) {
  auto part = [](const std::optional<std::string>& text) { return text ? "+" + *text : std::string("-"); };
  std::optional<std::string> applied_hash;
  if (machine.applied) applied_hash = machine.applied->hash;
  return part(machine.instance) + "|" + part(applied_hash) + "|" + json::write_compact(machine.state);
}

Resources::Resources(PaneHost host, Executor executor)
    : host_(std::move(host)), executor_(std::move(executor)), command_permit_(executor_) {
  // Supplies the first permit; without it the first task would wait for ever.
  command_permit_.notify();
}

void Resources::start(Task<void> task) { runtime::spawn_on(executor_, std::move(task)); }

SettingsResourcesVM Resources::open() {
  {
    std::lock_guard lock(last_lock_);
    // With the last text forgotten, the next publish emits even an unchanged model.
    last_json_.reset();
  }
  start(load());
  return view();
}

void Resources::refresh(bool focus) {
  std::string key = machine_key(host_.vm_state());
  bool same = false;
  {
    std::lock_guard lock(refresh_lock_);
    same = refresh_key_ && *refresh_key_ == key;
    refresh_key_ = std::move(key);
  }
  if (focus || !same) {
    start(load());
  } else {
    publish();
  }
}

void Resources::set(const std::string& key, std::int64_t value) {
  {
    std::lock_guard lock(page_lock_);
    apply_edit(page_, key, value);
  }
  publish();
}

void Resources::apply() {
  nlohmann::json change;
  {
    std::lock_guard lock(page_lock_);
    change = pending_change(page_);
    // Checked and set under one lock, so a second apply during a save returns here; save clears
    // the flag when it ends.
    if (change.empty() || page_.saving) return;
    page_.saving = true;
  }
  publish();
  start(save(std::move(change)));
}

void Resources::revert() {
  {
    std::lock_guard lock(page_lock_);
    if (page_.loaded) page_.form = Form{page_.loaded->cpus, page_.loaded->memory_gib};
    page_.errors.clear();
    page_.notice.reset();
    page_.kept_edits = false;
  }
  publish();
}

SettingsResourcesVM Resources::view() {
  std::lock_guard lock(page_lock_);
  // vm_state runs with page_lock_ held, so it must not call back into the pane.
  return build_resources_view(page_, host_.vm_state());
}

ResourcesState Resources::state_copy() {
  std::lock_guard lock(page_lock_);
  return page_;
}

void Resources::publish() {
  std::string text = json::write_compact(view());
  // Held across the comparison, the emit and the store, so two publications cannot both send the
  // same text; emit must not publish in turn.
  std::lock_guard lock(last_lock_);
  if (last_json_ && *last_json_ == text) return;
  host_.emit(text);
  last_json_ = std::move(text);
}

Task<void> Resources::load() {
  auto self = shared_from_this();
  co_await command_permit_.wait();
  GetReply reply = co_await config_get(host_.program, host_.data_root());
  {
    std::lock_guard lock(page_lock_);
    store_get_reply(page_, reply);
  }
  publish();
  command_permit_.notify();
}

Task<void> Resources::save(nlohmann::json change) {
  auto self = shared_from_this();
  co_await command_permit_.wait();
  const std::filesystem::path root = host_.data_root();
  std::optional<std::string> hash;
  {
    std::lock_guard lock(page_lock_);
    // Read only once the permit is held, so a task that ran earlier has already stored its newer
    // hash.
    hash = expected_hash(page_);
  }
  SetReply outcome;
  std::optional<GetReply> reread;
  if (!hash) {
    outcome = SetReply{.kind = SetReply::Kind::failed,
                       .error = local_error(i18n::translate("machine.configStore.configTomlCouldNotBeRead"))};
  } else {
    outcome = co_await config_set(host_.program, root, *hash, std::move(change));
    // Both outcomes mean the stored hash no longer matches the file, so it is read again under the
    // same permit.
    if (outcome.kind == SetReply::Kind::written || outcome.kind == SetReply::Kind::conflict) {
      reread = co_await config_get(host_.program, root);
    }
  }
  {
    std::lock_guard lock(page_lock_);
    page_.saving = false;
    store_set_reply(page_, outcome, reread);
  }
  publish();
  command_permit_.notify();
}

}  // namespace pemrow::settings_resources
