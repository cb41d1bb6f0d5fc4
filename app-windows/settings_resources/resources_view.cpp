/*
 * Derives the pane's texts and flags from the page state and the machine's phase and reason.
 * build_resources_view works from top to bottom: the failure step collects the keys to blame, and
 * the card step later reads them for its slider errors, so that order has to stay. The card and
 * the fix for an invalid file share build_slider, which decides whether a slider can move. Wording
 * comes from the translation catalogue, apart from the "config.toml: " prefix and the messages
 * passed through from replies.
 */
#include "app-windows/settings_resources/resources_view.h"

#include <algorithm>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "app-windows/i18n/catalogue.h"
#include "core/text/unicode_space.h"

namespace pemrow::settings_resources {
namespace {

using i18n::translate;
using i18n::translate_with_args;

// The first character in upper case (every character its mapping gives), the rest unchanged.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t end = 0;
  UChar32 c = 0;
  // Moves `end` past the first character, which may take several bytes. Ill-formed UTF-8 gives a
  // negative `c`, and the text is then returned as it came.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, static_cast<int32_t>(text.size()), c);
  if (c < 0) return std::string(text);
  icu::UnicodeString first(c);
  // The root locale keeps the result independent of the user's language; under Turkish rules "i"
  // would become a dotted capital.
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

// Makes a message fit between other sentences: "  the host has 16 GiB " becomes "The host has 16
// GiB." An empty message stays empty instead of turning into a lone full stop.
std::string sentence(std::string_view message) {
  std::string text = upper_first(text::trim_unicode_space(message));
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

bool moving(Phase phase) { return phase == Phase::starting || phase == Phase::stopping; }

}  // namespace

std::string setting_title(const std::string& key) {
  // The table holds catalogue keys, not texts, so a title is translated at each call and follows
  // the locale in force.
  static const std::pair<const char*, const char*> table[] = {
      {"cpus", "machine.configStore.cpusForContainers"},
      {"memory_gib", "machine.configStore.memoryForContainers"},
      {"disk_gib", "machine.configStore.diskForContainers"},
      {"shares", "machine.configStore.sharedFolders"},
      {"container_ipv6", "machine.configStore.ipv6ContainerNetworks"},
      {"privileged_containers", "machine.configStore.privilegedContainers"},
      {"host_guest_network_security", "machine.configStore.connectionToContainerServices"},
  };
  for (auto [name, text_key] : table) {
    if (key == name) return translate(text_key);
  }
  // An unknown setting is shown by its key, so a key without an entry here still appears in a
  // list.
  return key;
}

std::vector<std::string> setting_titles(const std::vector<std::string>& keys) {
  std::vector<std::string> titles;
  for (const auto& key : keys) titles.push_back(setting_title(key));
  return titles;
}

ResourceSliderVM build_slider(const std::string& key, std::int64_t value, const Bounds& bounds,
                              const std::optional<std::string>& limits_error, std::optional<std::string> error) {
  ResourceSliderVM slider{.key = key, .title = setting_title(key), .value = value, .min = bounds.min, .error = std::move(error)};
  // A slider needs at least two values, so 4 to 4 is unavailable. Either `max` or `unavailable`
  // gets set, not both, and a usable range wins even when limits_error is present.
  if (bounds.max && bounds.min < *bounds.max) {
    slider.max = bounds.max;
  } else if (limits_error) {
    slider.unavailable = translate_with_args("settings.settingsView.thisMacSLimitsAreUnknownSoThisCannot", {*limits_error});
  } else {
    slider.unavailable = translate("settings.settingsView.noOtherValueFitsThisMac");
  }
  // The floor of 0 applies to the processor text alone: -3 reads "0 cores" while slider.value
  // stays -3. Any key other than "cpus" is worded as gigabytes.
  slider.value_text = key == "cpus" ? translate_with_args("count.core", {std::max<std::int64_t>(value, 0)})
                                    : translate_with_args("settings.settingsView.gb", {std::to_string(value)});
  return slider;
}

SettingsResourcesVM build_resources_view(const ResourcesState& state, const VmState& machine) {
  SettingsResourcesVM vm;
  const Phase phase = machine.state;
  // Null until a first reply is stored. It points into `state`, so nothing is copied.
  const GetReply* reply = state.reply ? &*state.reply : nullptr;
  const bool loaded = reply && reply->kind == GetReply::Kind::loaded;

  if (loaded && !reply->config.restart_required.empty()) {
    // The banner stays visible while the machine starts or stops, but its action is off until that
    // ends.
    vm.restart = RestartVM{setting_titles(reply->config.restart_required), !moving(phase)};
  }
  // Set just when there is no banner, so the two are not shown together.
  vm.restarting = !vm.restart && moving(phase);

  // Filled by the failure step and read by slider_error below.
  std::set<std::string> problem_keys;
  if (phase == Phase::failed && machine.reason) {
    // Stays empty for any other reason code, and then no failure text is shown.
    std::optional<std::string> fix_sentence;
    if (machine.reason->code == "config_invalid") {
      fix_sentence = translate("settings.settingsModel.changeTheValueThenStartContainers");
    } else if (machine.reason->code == "resources_exceed_host") {
      fix_sentence = translate("settings.settingsModel.lowerCpusOrMemoryForContainersToFitThis");
      if (loaded) {
        // Compares the file's values, not the form's, so moving a slider does not lift the blame.
        // With 32 in the file and a maximum of 16, memory is blamed; a setting with an unknown
        // maximum is not.
        const ConfigGet& config = reply->config;
        if (config.limits.cpus.max && *config.limits.cpus.max < config.values.cpus) problem_keys.insert("cpus");
        if (config.limits.memory_gib.max && *config.limits.memory_gib.max < config.values.memory_gib)
          problem_keys.insert("memory_gib");
      }
    }
    if (fix_sentence) {
      vm.failure = translate_with_args("settings.settingsView.containersCouldNotStart",
                                       {sentence(machine.reason->message), *fix_sentence});
    }
  }

  if (loaded && state.form) {
    const Limits& limits = reply->config.limits;
    // The refusal of the last save comes before the failed start, as a slider has room for one
    // error.
    auto slider_error = [&](const std::string& key) -> std::optional<std::string> {
      if (auto it = state.errors.find(key); it != state.errors.end()) return it->second;
      if (problem_keys.contains(key)) return translate("settings.settingsView.containersCouldNotStartWithThisValue");
      return std::nullopt;
    };
    // The sliders show the form, with the user's pending edits, while the disk row shows the
    // file's value.
    vm.card = ResourceCardVM{
        .cpus = build_slider("cpus", state.form->cpus, limits.cpus, limits.error, slider_error("cpus")),
        .memory = build_slider("memory_gib", state.form->memory_gib, limits.memory_gib, limits.error,
                               slider_error("memory_gib")),
        .disk = DiskLimitVM{.title = translate("machine.configStore.diskForContainers"),
                            .value_text = translate_with_args("machine.machinePresenter.gib",
                                                              {std::to_string(reply->config.values.disk_gib)}),
                            .detail = translate("windows.settings.diskDetail")},
    };
  } else if (!reply || loaded) {
    // Also covers a loaded reply without a form. From here on a note is set exactly when there is
    // no card.
    vm.note = translate("settings.settingsView.readingConfigToml");
  } else if (reply->kind == GetReply::Kind::invalid) {
    vm.note = translate("settings.settingsView.configTomlIsInvalidFixTheProblemAboveTo");
  } else {
    vm.note = translate("settings.settingsView.configTomlCannotBeReadSeeTheProblemAbove");
  }

  // A fix slider needs the chosen value, the key and the limits together, and exists for the two
  // settings that have sliders. Other invalid keys get the problem text alone.
  if (reply && reply->kind == GetReply::Kind::invalid && state.fix && reply->error.limits && reply->error.key &&
      (*reply->error.key == "cpus" || *reply->error.key == "memory_gib")) {
    const std::string& key = *reply->error.key;
    const Limits& limits = *reply->error.limits;
    vm.fix = FixVM{.title = translate_with_args("settings.settingsView.fix", {setting_title(key)}),
                   .detail = translate("settings.settingsView.chooseAValueThisMacSupportsThenSaveIt"),
                   .slider = build_slider(key, *state.fix, key == "cpus" ? limits.cpus : limits.memory_gib,
                                          limits.error, std::nullopt)};
  }

  if (reply && !loaded) {
    const CliError& e = reply->error;
    // Tested before the key, so a missing setup gets its own wording even if the error names a
    // setting.
    if (e.code == "not_initialized") {
      vm.problem = translate_with_args("settings.settingsView.pemrowIsNotSetUpYet", {e.message});
    } else if (!e.key) {
      vm.problem = "config.toml: " + e.message;
    } else {
      vm.problem = "config.toml: " + setting_title(*e.key) + ": " + e.message;
    }
  }

  if (state.notice) vm.notice = NoticeVM{state.notice->kind, state.notice->text};
  // False as long as either side is missing. The disk size takes no part, as the form does not
  // hold it.
  vm.dirty = state.form && state.loaded &&
             (state.form->cpus != state.loaded->cpus || state.form->memory_gib != state.loaded->memory_gib);
  vm.saving = state.saving;
  return vm;
}

}  // namespace pemrow::settings_resources
