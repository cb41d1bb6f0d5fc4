#pragma once
// The troubleshooting window's card of mirrored folders: one row per share with its state, a
// one-line detail, the conflict badge, the write-back counters and the Git note.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app-windows/model/records/view_enums.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/present/git_note.h"
#include "app-windows/model/shares_state.h"

namespace pemrow::shares {

struct FolderRowVM {
  std::string path;
  std::string state;  // "stopped", "failed", "copying" or "mirrored"
  StateRole role = StateRole::stopped;
  std::string stateTitle;
  std::string detail;
  std::optional<std::string> badge;
  uint64_t conflicts = 0;
  bool stale = false;
  std::string tooltip;
  std::optional<GitNoteVM> git;
};
constexpr auto describe(json::Tag<FolderRowVM>) {
  using namespace json;
  using F = FolderRowVM;
  return record<F>("FolderRowVM", defaulted("path", &F::path), defaulted("state", &F::state),
                   defaulted("role", &F::role), defaulted("stateTitle", &F::stateTitle),
                   defaulted("detail", &F::detail), defaulted("badge", &F::badge),
                   defaulted("conflicts", &F::conflicts), defaulted("stale", &F::stale),
                   defaulted("tooltip", &F::tooltip), defaulted("git", &F::git));
}

struct SharesCardVM {
  std::string title;
  std::string meta;
  std::vector<FolderRowVM> rows;
  std::optional<std::string> empty;
  std::string settings;
};
constexpr auto describe(json::Tag<SharesCardVM>) {
  using namespace json;
  using C = SharesCardVM;
  return record<C>("SharesCardVM", defaulted("title", &C::title), defaulted("meta", &C::meta),
                   defaulted("rows", &C::rows), defaulted("empty", &C::empty), defaulted("settings", &C::settings));
}

using DevcontainerNames = std::vector<std::pair<std::string, Devcontainer>>;

// None while nothing is known: no share list and the mirroring setting unknown.
std::optional<SharesCardVM> build_shares_card(const VmState& vm, const SharesState& state,
                                              const DevcontainerNames& devcontainers);
FolderRowVM share_folder_row(const Share& share, bool engine_ready, bool stale, const DevcontainerNames& devcontainers);
// A failed share's error as a sentence: trimmed, first letter upper-cased, a full stop added.
std::string failure_sentence(const std::optional<std::string>& error);

}  // namespace pemrow::shares
