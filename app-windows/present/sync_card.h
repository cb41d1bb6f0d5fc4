#pragma once
// The inspector's sync card on the mounts card of the selected container: one line per mount
// telling whether the host folder behind it is mirrored and how the mirror is doing, the offer to
// switch the container's file watchers to polling, and the Git note of its first mirrored
// repository.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/model/container_model.h"
#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/share_folders.h"
#include "app-windows/model/views/inspector_view.h"
#include "app-windows/present/git_note.h"

namespace pemrow::shares {

struct SyncLineVM {
  std::string label;
  StateRole role = StateRole::stopped;
  std::string detail;
};
constexpr auto describe(json::Tag<SyncLineVM>) {
  using namespace json;
  return record<SyncLineVM>("SyncLineVM", defaulted("label", &SyncLineVM::label), defaulted("role", &SyncLineVM::role),
                            defaulted("detail", &SyncLineVM::detail));
}

struct PollingOfferVM {
  std::string id;
  bool on = false;  // all four polling variables already set
  std::string text;
  std::optional<std::string> action;  // "recreate" or "compose"; none when on
  std::optional<std::string> title;
};
constexpr auto describe(json::Tag<PollingOfferVM>) {
  using namespace json;
  using P = PollingOfferVM;
  return record<P>("PollingOfferVM", defaulted("id", &P::id), defaulted("on", &P::on), defaulted("text", &P::text),
                   defaulted("action", &P::action), defaulted("title", &P::title));
}

struct SyncCardVM {
  std::vector<std::optional<SyncLineVM>> lines;  // one per mount
  std::optional<PollingOfferVM> polling;
  std::optional<GitNoteVM> git;
};
constexpr auto describe(json::Tag<SyncCardVM>) {
  using namespace json;
  return record<SyncCardVM>("SyncCardVM", defaulted("lines", &SyncCardVM::lines),
                            defaulted("polling", &SyncCardVM::polling), defaulted("git", &SyncCardVM::git));
}

// "pemrow.sync" set to "0" or "false" (any letter case) in the inspected labels.
bool opted_out_of_mirroring(const nlohmann::json* inspect);
// Whether every polling variable is named by some item (values are not looked at).
bool polling_vars_present(const std::vector<std::string>& env);
// None for a mount that is not a bind with a source.
std::optional<BindSync> classify_mount(const Mount& mount, bool opted_out, const SharesState& state,
                                       const FolderProbe& probe);
std::optional<SyncLineVM> sync_mount_status(const BindSync& sync);

// None when no mount is a host folder (only volumes, Linux paths, files without a line).
std::optional<SyncCardVM> sync_card(const ContainerModel& container, const nlohmann::json* inspect,
                                    const SharesState& state, const FolderProbe& probe = real_folder_probe());
// Sets `sync` of the first mounts card from the process's shares state.
void build_sync_card(std::vector<InspectorCardVM>& cards, const ContainerModel& container, const nlohmann::json* inspect);

}  // namespace pemrow::shares
