/*
 * Plain data with the JSON shape declared beside each type. SettingsResourcesVM is the root and
 * holds the other structs by value, so a finished model no longer depends on the state it was
 * built from. Each describe overload ties members to their JSON names; the root is written in the
 * order listed there, with absent members as null. build_resources_view fills the root and uses
 * build_slider for the card and for the fix.
 */
#pragma once
// The resources pane's view model: the processor and memory sliders with the disk row, the
// restart banner, why containers could not start, the problem of an unreadable or invalid
// config.toml with its fix slider, and the pane's notice. Pure: state and machine in, model out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/records/vm_state.h"
#include "app-windows/settings_resources/resources_state.h"
#include "core/json/json.h"

namespace pemrow::settings_resources {

// `titles` lists the settings that wait for a restart, and `action` tells whether one can be
// started now.
struct RestartVM {
  std::vector<std::string> titles;
  bool action = false;
};
// Found by argument-dependent lookup: the tag's template argument brings in this namespace, so the
// overload has to stay in the same namespace as its struct.
constexpr auto describe(json::Tag<RestartVM>) {
  using namespace json;
  return record<RestartVM>("RestartVM", defaulted("titles", &RestartVM::titles), defaulted("action", &RestartVM::action));
}

// As build_slider fills it, exactly one of `max` and `unavailable` is set.
struct ResourceSliderVM {
  std::string key;
  std::string title;
  // Copied without clamping, so it can lie outside `min` and `max`.
  std::int64_t value = 0;
  std::string value_text;
  std::int64_t min = 0;
  std::optional<std::int64_t> max;
  std::optional<std::string> unavailable;
  std::optional<std::string> error;
};
constexpr auto describe(json::Tag<ResourceSliderVM>) {
  using namespace json;
  using S = ResourceSliderVM;
  return record<S>("ResourceSliderVM", defaulted("key", &S::key), defaulted("title", &S::title),
                   defaulted("value", &S::value), defaulted("value_text", &S::value_text), defaulted("min", &S::min),
                   defaulted("max", &S::max), defaulted("unavailable", &S::unavailable), defaulted("error", &S::error));
}

// Shown and not edited, hence no bounds, key or error.
struct DiskLimitVM {
  std::string title;
  std::string value_text;
  std::string detail;
};
constexpr auto describe(json::Tag<DiskLimitVM>) {
  using namespace json;
  return record<DiskLimitVM>("DiskLimitVM", defaulted("title", &DiskLimitVM::title),
                             defaulted("value_text", &DiskLimitVM::value_text), defaulted("detail", &DiskLimitVM::detail));
}

struct ResourceCardVM {
  ResourceSliderVM cpus;
  ResourceSliderVM memory;
  DiskLimitVM disk;
};
constexpr auto describe(json::Tag<ResourceCardVM>) {
  using namespace json;
  return record<ResourceCardVM>("ResourceCardVM", defaulted("cpus", &ResourceCardVM::cpus),
                                defaulted("memory", &ResourceCardVM::memory), defaulted("disk", &ResourceCardVM::disk));
}

// Offered when an invalid file names the processor or memory setting and the error carries limits;
// its slider has no error text.
struct FixVM {
  std::string title;
  std::string detail;
  ResourceSliderVM slider;
};
constexpr auto describe(json::Tag<FixVM>) {
  using namespace json;
  return record<FixVM>("FixVM", defaulted("title", &FixVM::title), defaulted("detail", &FixVM::detail),
                       defaulted("slider", &FixVM::slider));
}

// The names are matched to the enumerators by position alone, so a change to the order of
// NoticeKind must be repeated here.
constexpr auto describe(json::Tag<NoticeKind>) { return json::enumeration<NoticeKind>("warning", "error"); }

struct NoticeVM {
  NoticeKind kind = NoticeKind::error;
  std::string text;
};
constexpr auto describe(json::Tag<NoticeVM>) {
  using namespace json;
  return record<NoticeVM>("NoticeVM", defaulted("kind", &NoticeVM::kind), defaulted("text", &NoticeVM::text));
}

// `card` and `note` exclude each other and one of them is present. `restarting` is false whenever
// `restart` is set.
struct SettingsResourcesVM {
  std::optional<RestartVM> restart;
  bool restarting = false;
  std::optional<std::string> failure;
  std::optional<std::string> problem;
  std::optional<FixVM> fix;
  std::optional<NoticeVM> notice;
  std::optional<ResourceCardVM> card;
  std::optional<std::string> note;
  // Tells whether the form differs from the loaded processor or memory value.
  bool dirty = false;
  bool saving = false;
};
constexpr auto describe(json::Tag<SettingsResourcesVM>) {
  using namespace json;
  using V = SettingsResourcesVM;
  // The strings are the names a reader of the JSON sees, so renaming a member in C++ does not
  // change them, while moving an entry changes the written order.
  return record<V>("SettingsResourcesVM", defaulted("restart", &V::restart), defaulted("restarting", &V::restarting),
                   defaulted("failure", &V::failure), defaulted("problem", &V::problem), defaulted("fix", &V::fix),
                   defaulted("notice", &V::notice), defaulted("card", &V::card), defaulted("note", &V::note),
                   defaulted("dirty", &V::dirty), defaulted("saving", &V::saving));
}

// Returns the key itself when it has no title.
std::string setting_title(const std::string& key);
std::vector<std::string> setting_titles(const std::vector<std::string>& keys);

// `limits_error` says why the limits are unknown and is used when the bounds leave no range;
// `error` is passed through to the slider.
ResourceSliderVM build_slider(const std::string& key, std::int64_t value, const Bounds& bounds,
                              const std::optional<std::string>& limits_error, std::optional<std::string> error);

SettingsResourcesVM build_resources_view(const ResourcesState& state, const VmState& machine);

}  // namespace pemrow::settings_resources
