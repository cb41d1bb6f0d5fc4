/*
 * Turns the volume sources of a planned container into notes for the sheet and one polling flag.
 * shares_run sends each source through classification, lets share_note word the outcome, and adds
 * the fixed title and detail. home_folder yields the home value that shares_run expects from its
 * caller.
 */
#include "app-windows/shares/share_run.h"

#include <cstdlib>

#include "app-windows/shares/share_text.h"
#include "app-windows/i18n/catalogue.h"

namespace pemrow::shares {

namespace {

// A null key stands for a reason that gets no note; share_note passes that on as none.
const char* plain_note_key(PlainReason reason) {
  switch (reason) {
    case PlainReason::bind: return "windows.sync.plainBind";
    case PlainReason::off: return "windows.sync.plainOff";
    case PlainReason::network: return "windows.sync.plainNetwork";
    case PlainReason::opt_out: return "windows.sync.plainOptOut";
    case PlainReason::git: return "windows.sync.plainGit";
    case PlainReason::file: return nullptr;
  }
  return nullptr;
}

}  // namespace

std::optional<ShareNoteVM> share_note(const BindSync& sync) {
  if (std::holds_alternative<Mirrored>(sync)) return ShareNoteVM{true, i18n::translate("windows.sync.runMirrored")};
  const Plain* plain = std::get_if<Plain>(&sync);
  if (!plain) return std::nullopt;
  const char* key = plain_note_key(plain->reason);
  if (!key) return std::nullopt;
  return ShareNoteVM{false, i18n::translate(key)};
}

ShareRunVM shares_run(const std::vector<std::string>& sources, const SharesState& state,
                      const std::optional<std::string>& home, const FolderProbe& probe) {
  ShareRunVM vm;
  for (const std::string& source : sources) {
    BindSync sync = classify_bind_source(expand_home(trim_unicode_space(source), home), false, state, probe);
    // One source that wants polling sets the flag for the whole run; nothing resets it.
    if (wants_polling(sync)) vm.polling = true;
    // An absent note is pushed too, so notes[i] stays paired with sources[i].
    vm.notes.push_back(share_note(sync));
  }
  vm.title = i18n::translate("windows.sync.usePolling");
  vm.detail = i18n::translate("windows.sync.pollingDetail");
  return vm;
}

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  std::string text(home);
  // Valid text comes back byte for byte, so a difference means HOME held a broken sequence.
  if (replace_invalid_utf8(text) != text) return std::nullopt;
  return text;
}

}  // namespace pemrow::shares
