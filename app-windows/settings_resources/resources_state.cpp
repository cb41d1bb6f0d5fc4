/*
 * Decides how edits and command replies change the pane's state; the caller does the locking. The
 * last get reply supplies both the limits that apply_edit clamps to and the hash a write must
 * match. loaded holds the file's values and form the user's, and their difference is the pending
 * change. When a reply is invalid over one fixable key, fix holds the replacement value and takes
 * the place of form.
 */
#include "app-windows/settings_resources/resources_state.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"

namespace pemrow::settings_resources {
namespace {

Form form_of(const Values& values) { return Form{values.cpus, values.memory_gib}; }

// The pointer leads into state.reply and lasts only until that is replaced. Null, as after a
// failed read, makes apply_edit ignore the edit.
const Limits* limits_of(const ResourcesState& state) {
  if (!state.reply) return nullptr;
  if (state.reply->kind == GetReply::Kind::loaded) return &state.reply->config.limits;
  if (state.reply->kind == GetReply::Kind::invalid && state.reply->error.limits) return &*state.reply->error.limits;
  return nullptr;
}

const Bounds& bounds_of(const Limits& limits, const std::string& key) {
  return key == "cpus" ? limits.cpus : limits.memory_gib;
}

bool is_fixable_key(const std::optional<std::string>& key) { return key && (*key == "cpus" || *key == "memory_gib"); }

}  // namespace

void apply_edit(ResourcesState& state, const std::string& key, std::int64_t value) {
  const Limits* limits = limits_of(state);
  if (!limits) return;
  const Bounds& bounds = bounds_of(*limits, key);
  // Never below min, so the range cannot be empty. Without a max it is min alone: with min 1 and
  // no max, 6 becomes 1; with max 8, 12 becomes 8.
  const std::int64_t upper = bounds.max ? std::max(*bounds.max, bounds.min) : bounds.min;
  const std::int64_t v = value < bounds.min ? bounds.min : std::min(value, upper);
  if (state.fix) {
    state.fix = v;
    return;
  }
  if (!state.form) return;
  if (key == "cpus") state.form->cpus = v;
  if (key == "memory_gib") state.form->memory_gib = v;
  state.errors.erase(key);
}

void store_get_reply(ResourcesState& state, const GetReply& outcome) {
  std::optional<std::string> fix_key;
  if (outcome.kind == GetReply::Kind::invalid && is_fixable_key(outcome.error.key)) fix_key = outcome.error.key;
  state.reply = outcome;
  if (outcome.kind == GetReply::Kind::loaded) {
    const Values& values = outcome.config.values;
    // Compared with the old loaded values, so this must come before loaded is replaced. With
    // loaded 2 and 4 and form 2 and 6, the form survives the read.
    const bool no_pending_edit = !state.form || !state.loaded || *state.form == form_of(*state.loaded);
    if (no_pending_edit) state.form = form_of(values);
    state.loaded = values;
  }
  if (fix_key && outcome.error.limits) {
    // A value already chosen survives another invalid read; only a new fix starts at the minimum.
    if (!state.fix) state.fix = bounds_of(*outcome.error.limits, *fix_key).min;
  } else {
    state.fix.reset();
  }
}

nlohmann::json pending_change(const ResourcesState& state) {
  nlohmann::json change = nlohmann::json::object();
  // A fix is sent alone, under the key the reply named; differences in form wait.
  if (state.fix && state.reply && state.reply->kind == GetReply::Kind::invalid && state.reply->error.key) {
    change[*state.reply->error.key] = *state.fix;
    return change;
  }
  // Only changed keys are sent: loaded 2 and 4 with form 2 and 6 gives {"memory_gib":6}. An empty
  // object means there is nothing to save.
  if (state.form && state.loaded) {
    if (state.form->cpus != state.loaded->cpus) change["cpus"] = state.form->cpus;
    if (state.form->memory_gib != state.loaded->memory_gib) change["memory_gib"] = state.form->memory_gib;
  }
  return change;
}

std::optional<std::string> expected_hash(const ResourcesState& state) {
  if (!state.reply) return std::nullopt;
  if (state.reply->kind == GetReply::Kind::loaded) return state.reply->config.hash;
  if (state.reply->kind == GetReply::Kind::invalid) return state.reply->error.hash;
  return std::nullopt;
}

void store_set_reply(ResourcesState& state, const SetReply& outcome, const std::optional<GetReply>& reread) {
  switch (outcome.kind) {
    case SetReply::Kind::written:
      state.errors.clear();
      state.notice.reset();
      state.kept_edits = false;
      state.fix.reset();
      state.loaded = outcome.values;
      // form now equals loaded, so the reread below finds no pending edit and takes over the
      // file's values.
      state.form = form_of(outcome.values);
      if (reread) store_get_reply(state, *reread);
      return;
    case SetReply::Kind::refused:
      if (outcome.error.key) {
        // Kept per key, so the next accepted form edit of that key removes the message.
        state.errors[*outcome.error.key] = outcome.error.message;
        state.notice.reset();
      } else {
        state.notice = Notice{outcome.error.message, NoticeKind::error};
      }
      return;
    case SetReply::Kind::conflict: {
      std::optional<Form> edits = state.form;
      // An empty form counts as no pending edit, so a loaded reread fills it with the file's
      // values; the user's edits wait in the local copy.
      state.form.reset();
      if (reread) store_get_reply(state, *reread);
      // Set by an earlier conflict and not cleared by a refusal or failure in between. This time
      // the edits are not put back, so the form keeps what the reread gave.
      if (state.kept_edits) {
        state.kept_edits = false;
        state.notice = Notice{i18n::translate("settings.settingsModel.configTomlChangedOnDiskAgainSoYourEdits"),
                              NoticeKind::warning};
      } else {
        state.kept_edits = true;
        if (edits && state.loaded) state.form = edits;
        state.notice = Notice{i18n::translate("settings.settingsModel.changedOnDiskConfigTomlChangedWhileYouEdited"),
                              NoticeKind::warning};
      }
      return;
    }
    case SetReply::Kind::failed:
    case SetReply::Kind::retry:
      // form and fix are left alone, so the same change can be applied again.
      state.notice = Notice{outcome.error.message, NoticeKind::error};
      return;
  }
}

}  // namespace pemrow::settings_resources
