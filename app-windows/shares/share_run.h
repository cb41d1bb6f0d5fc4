#pragma once
// The run sheet's question before it creates a container: what becomes of each volume source
// (mirrored, or a plain bind and why), and whether the sheet should offer polling.

#include <optional>
#include <string>
#include <vector>

#include "app-windows/model/share_folders.h"
#include "core/json/json.h"

namespace pemrow::shares {

struct ShareNoteVM {
  bool mirrored = false;
  std::string text;
};
constexpr auto describe(json::Tag<ShareNoteVM>) {
  using namespace json;
  return record<ShareNoteVM>("ShareNoteVM", defaulted("mirrored", &ShareNoteVM::mirrored),
                             defaulted("text", &ShareNoteVM::text));
}

struct ShareRunVM {
  std::vector<std::optional<ShareNoteVM>> notes;  // one per source; none: no note
  bool polling = false;
  std::string title;
  std::string detail;
};
constexpr auto describe(json::Tag<ShareRunVM>) {
  using namespace json;
  return record<ShareRunVM>("ShareRunVM", defaulted("notes", &ShareRunVM::notes),
                            defaulted("polling", &ShareRunVM::polling), defaulted("title", &ShareRunVM::title),
                            defaulted("detail", &ShareRunVM::detail));
}

// The note of one classification; none for a file or a source that is no host folder.
std::optional<ShareNoteVM> share_note(const BindSync& sync);

// Sources are trimmed and "~" expanded with `home` before they are classified (never opted out).
ShareRunVM shares_run(const std::vector<std::string>& sources, const SharesState& state,
                      const std::optional<std::string>& home, const FolderProbe& probe = real_folder_probe());

// HOME when set and valid UTF-8.
std::optional<std::string> home_folder();

}  // namespace pemrow::shares
