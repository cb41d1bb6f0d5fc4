#pragma once
// Replaces entries of a container folder by incoming entries of the other kind (a file by a
// folder, a folder by a file or link), which the engine's archive extraction cannot do: the items
// go into a staging folder beside them, and a fixed script moves each old entry aside and the new
// one into place, moving everything back when a move fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/files/upload/container_requests.h"
#include "core/runtime/task.h"

namespace pemrow::files {

// The script run as `sh -c SCRIPT sh FOLDER STAGING NAME...`: paths and names reach it only as
// arguments. Exit 5: a name is missing from STAGING/new; 6: nothing changed; 7: the undo failed
// and replaced entries remain in STAGING/old.
extern const std::string_view replace_script;

struct InPlaceArchive {
  std::string path;                // the local tar file
  std::vector<std::string> names;  // its top-level entries, in order
};

// Nothing on success, else the transfer row's text. The staging folder is removed unless it may
// still hold replaced entries (a failed undo, an unknown outcome, or a step dropped while its
// script runs).
Task<std::optional<std::string>> replace_in_place(std::string pipe, std::string container, std::string folder,
                                                  InPlaceArchive archive, UploadProgress progress);

// The staging folder for `folder`: ".pemrow-upload-" and 32 hex digits, inside it.
std::string staging_path(const std::string& folder);

}  // namespace pemrow::files
