#pragma once
// Opening and revealing a conflict copy. A copy is a file a container wrote, so opening it must
// never run it: a copy that could run (any run bit, a runnable or launcher type, anything but a
// regular file, a link included) is not opened; it can still be revealed in the file manager.
// Both go out as argument lists, never through a shell line.

#include <optional>
#include <string>
#include <vector>

namespace pemrow::shares {

// `xdg-open PATH` for a plain file of a harmless type; none otherwise.
std::optional<std::vector<std::string>> conflict_open_argv(const std::string& path);
// The file's URI with every byte that is not unreserved escaped, as the file manager is asked.
std::string file_uri(const std::string& path);

// Starts the command without waiting for it; failures are dropped.
void spawn_detached(const std::vector<std::string>& argv);
// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file;
// failures are dropped.
void show_in_file_manager(const std::string& path);

}  // namespace pemrow::shares
