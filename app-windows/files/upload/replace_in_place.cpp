/*
 * Swaps container entries in three steps: make a staging folder, upload the archive into its "new"
 * subfolder, then run one shell script that does all the moves. A failure in the first two steps
 * leaves the target entries alone, so cleaning up staging loses nothing. Before the script starts
 * the guard is disarmed, because staging may then hold the only copy of the old entries. The
 * script's exit code decides whether the guard is armed again and which text the caller gets.
 */
#include "app-windows/files/upload/replace_in_place.h"

#include <utility>

#include "app-windows/files/sending/staging_folder.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"

namespace pemrow::files {

// The first loop checks all names before anything is created. The -L tests catch links whose
// target is absent, which -e reports as missing. In undo, a name gone from new was already moved
// into place, so it goes back to new first and frees its place for the old entry. With names a and
// b, if placing b fails, a is reversed in both steps, while b is still in new and only its old
// entry returns. Names not yet reached match neither test and stay put.
const std::string_view replace_script =
    "d=$1; s=$2; shift 2\n"
    "for n do [ -e \"$s/new/$n\" ] || [ -L \"$s/new/$n\" ] || exit 5; done\n"
    "mkdir -- \"$s/old\" || exit 6\n"
    "undo() {\n"
    "  ok=0\n"
    "  for m do\n"
    "    if [ ! -e \"$s/new/$m\" ] && [ ! -L \"$s/new/$m\" ]; then mv -- \"$d/$m\" \"$s/new/$m\" || { ok=1; continue; }; fi\n"
    "    if [ -e \"$s/old/$m\" ] || [ -L \"$s/old/$m\" ]; then mv -- \"$s/old/$m\" \"$d/$m\" || ok=1; fi\n"
    "  done\n"
    "  return $ok\n"
    "}\n"
    "for n do\n"
    "  if [ -e \"$d/$n\" ] || [ -L \"$d/$n\" ]; then\n"
    "    mv -- \"$d/$n\" \"$s/old/$n\" || { undo \"$@\" && exit 6; exit 7; }\n"
    "  fi\n"
    "  mv -- \"$s/new/$n\" \"$d/$n\" || { undo \"$@\" && exit 6; exit 7; }\n"
    "done\n"
    "exit 0";

namespace {

// While armed, dropping the guard removes the staging folder from the container, on a task of its
// own that nobody waits for. Disarmed while the staging folder may hold the replaced entries.
class StagingGuard {
 public:
  StagingGuard(std::string pipe, std::string container, std::string staging)
      : pipe_(std::move(pipe)), container_(std::move(container)), staging_(std::move(staging)) {}
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  ~StagingGuard() {
    if (staging_) runtime::spawn(remove_upload_staging(pipe_, container_, *staging_));
  }
  // Call only while armed, since dereferencing an empty optional is undefined. The exchange leaves
  // the guard empty, so its destructor then does nothing.
  std::string disarm() { return *std::exchange(staging_, std::nullopt); }
  void arm(std::string staging) { staging_ = std::move(staging); }

 private:
  std::string pipe_;
  std::string container_;
  std::optional<std::string> staging_;
};

std::string unchanged_text(const std::string& folder, const std::string& detail) {
  return i18n::translate_with_args("windows.files.replaceUnchanged", {folder, detail});
}

std::string unknown_text(const std::string& folder, const std::string& detail, const std::string& old) {
  return i18n::translate_with_args("windows.files.replaceUnknown", {folder, detail, old});
}

}  // namespace

// The random part keeps simultaneous uploads into one folder apart. Lying inside the folder,
// staging normally shares its filesystem, so mv can rename instead of copying.
std::string staging_path(const std::string& folder) {
  return join_container_path(folder, ".pemrow-upload-" + random_hex_name());
}

Task<std::optional<std::string>> replace_in_place(std::string pipe, std::string container, std::string folder,
                                                  InPlaceArchive archive, UploadProgress progress) {
  const std::string staging = staging_path(folder);
  // Armed before mkdir runs, so a step that fails or is dropped halfway still has its leftovers
  // removed.
  StagingGuard guard(pipe, container, staging);

  const std::string mkdir_label = "mkdir " + staging;
  auto making = run_in_container(pipe, container, {"mkdir", "--", staging, staging + "/new"}, mkdir_label);
  auto made = co_await std::move(making);
  if (!made) co_return unchanged_text(folder, short_text(made.error()));
  // The outer layer says whether the command ran, the inner one whether an exit code came back.
  // Only a known non-zero code stops the work here.
  if (*made && **made != 0) co_return unchanged_text(folder, mkdir_label + " exited with " + std::to_string(**made));

  auto sending = put_upload_archive(pipe, container, staging + "/new", archive.path, std::move(progress));
  auto sent = co_await std::move(sending);
  if (!sent) co_return unchanged_text(folder, sent.error().message);

  // From here the staging folder may hold the entries being replaced: it stays unless the script
  // says the folder is whole again.
  const std::string old = guard.disarm() + "/old";
  std::vector<std::string> command = {"sh", "-c", std::string(replace_script), "sh", folder, staging};
  command.insert(command.end(), archive.names.begin(), archive.names.end());
  const std::string label = "replace in " + folder;
  auto running = run_in_container(pipe, container, std::move(command), label);
  auto ran = co_await std::move(running);
  if (!ran) co_return unknown_text(folder, short_text(ran.error()), old);
  if (!*ran) co_return unknown_text(folder, label + " gave no exit code", old);
  const std::int64_t code = **ran;
  switch (code) {
    case 0:
      // Leaving the function destroys the guard, which now removes staging together with the old
      // entries in it.
      guard.arm(staging);
      co_return std::nullopt;
    case 5:
    case 6:
      guard.arm(staging);
      co_return unchanged_text(folder, "moving the replacements into place failed (exit " + std::to_string(code) + ")");
    case 7:
      co_return i18n::translate_with_args("windows.files.replaceStranded", {folder, old});
    // With any other code it is unknown how far the moves got, so the guard stays disarmed and the
    // text names the old folder.
    default:
      co_return unknown_text(folder, label + " exited with " + std::to_string(code), old);
  }
}

}  // namespace pemrow::files
