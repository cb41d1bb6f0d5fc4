#pragma once
// Desktop folders and the file manager: the user's Downloads folder, and showing a saved item
// selected in the file manager.

#include <string>
#include <vector>

#include "core/error/error.h"

namespace pemrow::shell {

// The XDG download folder (user-dirs.dirs), else "~/Downloads"; made when missing. Any thread.
Result<std::string> downloads_folder();

// Asks the desktop's file manager to show `path` selected (the FileManager1 D-Bus call). Fire and
// forget: nothing is waited for, and a desktop without such a service does nothing. Any thread.
void reveal_in_file_manager(const std::string& path);

#ifdef PEMROW_TEST_HOOKS
// The paths passed to reveal_in_file_manager so far (test builds).
std::vector<std::string> revealed_paths();
#endif

}  // namespace pemrow::shell
