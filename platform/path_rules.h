#pragma once
// The platform's path grammar as the data root rules need it: which paths are absolute, which lie
// on a local disk, and the final (canonical) path of an existing file. On Linux a path is
// absolute when it begins with "/", and a local disk is any file system that is not a network one.
// On Windows a path is absolute with a drive letter and its root separator or with a UNC, device
// or verbatim prefix, and a local disk path is one in drive-letter form.

#include <filesystem>
#include <optional>
#include <string>

namespace pemrow::platform {

bool is_absolute_path(const std::filesystem::path& path);

// The absolute local form of an absolute path: "." and ".." resolved, repeated and trailing
// separators dropped. None for a relative path or one on a network file system.
std::optional<std::filesystem::path> to_local_disk_path(const std::filesystem::path& path);

// The canonical path of an existing file or folder (links resolved), or none.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

// The text of a root path in the form roots are compared and hashed in: trailing separators
// removed. On Linux separators are not rewritten ("\" is an ordinary name byte there); on Windows
// every "/" becomes "\" first.
std::string root_text(const std::filesystem::path& path);

// The folder under which the default data root lives (%LOCALAPPDATA% on Windows): LOCALAPPDATA
// when set, else XDG_DATA_HOME, else ~/.local/share. None when none of them is known.
std::optional<std::filesystem::path> local_app_data();

}  // namespace pemrow::platform
