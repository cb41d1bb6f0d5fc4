#pragma once
// Whether a folder lies on a network file system, where a server that stops answering holds every
// call that touches the folder. The answer never touches the folder: on Linux it comes from the
// process's mount table (NFS, SMB and CIFS, and the FUSE file systems of remote storage); on
// Windows it would be the drive type of the folder's drive.

#include <string>

namespace pemrow::platform {

// For an absolute path; a folder that does not exist yet is decided by the mount that would hold
// it, and a relative path, or a table that cannot be read, is not on a network.
bool is_network_folder(const std::string& path);

}  // namespace pemrow::platform
