#pragma once
// Which folders that a container binds are mirrored, and the create body that binds the copies in
// their place. A mirrored folder's copy lives under the data root; the engine only ever sees the
// copy, so its inspect and list replies are given the host folder's name back.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::standin {

enum class BindUse {
  mirrored,
  network,     // on NFS, SMB or CIFS: mirroring would copy across the network
  not_folder,  // a file, or nothing yet
  off,         // the machine runs with sync_binds false
  opted_out,   // the container carries the label pemrow.sync=false
  git,         // a .git folder or one inside it: Git keeps one repository, on the host
  data_root,   // the data root's own folders, or a folder holding them
};

bool is_network_file_system(long type);

// `source` is an absolute host path; the first rule that applies decides.
BindUse classify_bind(const std::filesystem::path& source, bool sync_binds, bool opted_out,
                      const std::filesystem::path& data_root);

// The label pemrow.sync=false in a create body.
bool opted_out_of_mirroring(const nlohmann::json& create_body);

// A host folder in the form shares are named by: absolute, lexically normal, no trailing "/".
std::string folder_name(const std::string& source);

// Gives every bind source of a create body (HostConfig.Binds "src:dst[:opts]" and
// HostConfig.Mounts of type bind) to `copy_for`; a source it answers for is replaced by the
// answer. Named volumes and relative sources are left alone.
void rewrite_bind_sources(nlohmann::json& create_body,
                          const std::function<std::optional<std::string>(const std::string& source)>& copy_for);

// The same for the sources of an inspect reply (Mounts, HostConfig.Binds, HostConfig.Mounts) or
// of each container of a list reply (Mounts): `host_for` names a copy's host folder.
void name_host_folders(nlohmann::json& reply,
                       const std::function<std::optional<std::string>(const std::string& source)>& host_for);

}  // namespace pemrow::standin
