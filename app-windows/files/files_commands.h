#pragma once
// The files tab's commands, its row and upload menus and the handling of their entries, and the
// start of downloads and uploads.
//
// The page's upload commands:
//   files_upload_menu {}                      pops up the menu "Upload Files…" / "Upload Folders…",
//                                             whose entries open the desktop's file chooser;
//   files_upload {"paths": ["/local/a", ...]} uploads local files and folders into the shown folder
//                                             (the page's drop target: files dropped from the
//                                             desktop on the tab itself).
// Both do nothing while the tab shows no listing.

#include <memory>
#include <string>
#include <vector>

#include "app-windows/model/menu_entry.h"
#include "app-windows/files/files.h"
#include "platform/shell/shell.h"

namespace pemrow::commands {
class CommandTable;
}

namespace pemrow::files {

void register_files_commands(commands::CommandTable& table);
// Registers the shared `Files` state; its folders are listed over the hub's docker pipe.
void manage_files(shell::Shell& app);

// The entries of the menu of the shown row `name` (none when no such row is shown).
std::vector<MenuEntry> file_menu_entries(Files& files, const std::string& name);

// Acts on the files tab's menu ids ("files|ACTION|REST"); true when the id was one of them.
bool handle_files_menu_event(shell::Shell& app, const std::shared_ptr<Files>& files, const std::string& id);

// Moves the tab as `files_go` does.
void go(const std::shared_ptr<Files>& files, const Go& to);
// The upload menu's entries; none while the tab shows no listing.
std::vector<MenuEntry> upload_menu_entries(Files& files);
// Adds an upload row for `paths` and starts its task, into the folder the tab shows now.
void start_upload(shell::Shell& app, const std::shared_ptr<Files>& files, std::vector<std::string> paths);
// Starts the download of the shown row `name` into the Downloads folder, when it can be downloaded.
void start_download(shell::Shell& app, const std::shared_ptr<Files>& files, const std::string& name);

}  // namespace pemrow::files
