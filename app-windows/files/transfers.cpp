/*
 * Maps transfer records to what the page shows and steps an upload through its name clashes. The
 * view functions and saved_text only read their input and take their wording from the catalogue.
 * next_clash instead changes the caller's cursor, but moves past only those clashes that the
 * standing answer settles, so the caller must store the user's answer and advance index before
 * calling again.
 */
#include "app-windows/files/transfers.h"

#include <algorithm>

#include "app-windows/files/present_listing.h"
#include "app-windows/i18n/catalogue.h"

namespace pemrow::files {

TransferVM transfer_row(const Transfer& t) {
  TransferVM vm{.id = t.id, .title = t.title, .upload = t.upload};
  if (auto* d = std::get_if<Downloading>(&t.status)) {
    vm.detail = i18n::translate_with_args("files.filesTab.soFar", {size_text(static_cast<std::int64_t>(d->received))});
  } else if (auto* u = std::get_if<Uploading>(&t.status)) {
    vm.detail = i18n::translate("files.filesTab.uploading");
    // The fraction stays unset while total is 0; the cap turns 12 sent of 10 into 1.0.
    if (u->total > 0) vm.fraction = std::min(1.0, static_cast<double>(u->sent) / static_cast<double>(u->total));
  } else if (auto* done = std::get_if<Done>(&t.status)) {
    vm.state = TransferState::done;
    vm.detail = done->detail;
    vm.reveal = !t.upload;
  } else if (auto* failed = std::get_if<Failed>(&t.status)) {
    vm.state = TransferState::failed;
    vm.detail = failed->message;
  } else {
    vm.state = TransferState::cancelled;
    vm.detail = i18n::translate("files.filesTab.cancelled");
  }
  return vm;
}

ClashVM clash_view(const ClashQuestion& q) {
  // Only folder onto folder merges; the other three pairs replace what stands there, so two of
  // them warn about a deletion.
  const char* message = q.existing_is_folder ? (q.incoming_is_folder ? "files.clash.merges" : "files.clash.deletesFolder")
                                             : (q.incoming_is_folder ? "files.clash.deletesFile" : "files.clash.overwrites");
  return ClashVM{
      .transfer = q.transfer,
      .title = i18n::translate_with_args("files.clash.title", {q.name, q.folder}),
      .message = i18n::translate(message),
      .replace = i18n::translate(q.existing_is_folder && q.incoming_is_folder ? "files.clash.merge" : "files.clash.replace"),
      .more = q.more,
  };
}

std::optional<NextClash> next_clash(ClashCursor& cursor) {
  while (cursor.index < cursor.clashes.size()) {
    const UploadClash& c = cursor.clashes[cursor.index];
    // Replacing a container folder with something that is not one is always asked on its own.
    const bool ask = !cursor.for_all ||
                     (*cursor.for_all == Answer::replace && c.existing_is_folder && !c.incoming_is_folder);
    // index still points at this clash, so a repeated call without advancing returns it again.
    if (ask)
      return NextClash{c.name, c.existing_is_folder, c.incoming_is_folder, cursor.index + 1 < cursor.clashes.size()};
    cursor.by_name[c.name] = *cursor.for_all;
    cursor.index += 1;
  }
  return std::nullopt;
}

std::string saved_text(const std::string& path, std::uint64_t skipped, std::uint64_t renamed) {
  std::string text = skipped > 0
                         ? i18n::translate_with_args("windows.files.savedSkipped", {static_cast<std::int64_t>(skipped), path})
                         : i18n::translate_with_args("files.transfers.savedTo", {path});
  // The first text becomes an argument of this one, so a download with both skipped and renamed
  // entries reports both.
  if (renamed > 0) text = i18n::translate_with_args("windows.files.savedRenamed", {static_cast<std::int64_t>(renamed), text});
  return text;
}

}  // namespace pemrow::files
