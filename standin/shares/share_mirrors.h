#pragma once
// The supervisor's mirrored folders: one Mirror for each host folder that a container binds while
// the machine runs with sync_binds on. The folders are remembered in <root>/shares.json and
// mirrored again each time the engine starts with the setting on; every mirror stops with the
// engine. Used from the supervisor's event loop only; each Mirror works on its own threads.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/shares/folder_identity.h"
#include "standin/shares/mirror.h"

namespace pemrow::standin {

class ShareMirrors {
 public:
  ShareMirrors(std::filesystem::path root, std::string agent);
  ~ShareMirrors();

  // The engine's API became usable with the machine's setting; the remembered folders are
  // mirrored again when it is on.
  void engine_ready(bool sync_binds);
  void engine_stopped();

  struct PreparedCreate {
    nlohmann::json body;              // binds the copies of mirrored folders
    std::vector<std::string> shares;  // the ids of those folders
  };
  // Starts mirroring each bound folder that is to be mirrored (if not mirrored yet).
  PreparedCreate prepare_create(nlohmann::json body);
  // Whether each of these folders has its first copy done: a container made before then would
  // start on a partial copy. A failed mirror never counts as copied; its failure is told instead.
  bool copied(const std::vector<std::string>& shares) const;
  std::optional<std::string> copy_failure(const std::vector<std::string>& shares) const;
  // Whether every running mirror has its first copy done or failed: containers resume after that.
  bool all_copied() const;
  // Whether one of a container's bind sources is the copy of a folder whose mirror failed: the
  // container would work on a copy that no longer reaches the host, so it does not resume.
  bool binds_failed_copy(const std::vector<std::string>& sources) const;
  // A container made from a prepared body: it is named among the folders' containers.
  void container_created(const std::vector<std::string>& shares, const std::string& name);

  // Copies named as the host folders they mirror, in an inspect or list reply.
  void name_host_folders(nlohmann::json& reply) const;

  // GET /pemrow/shares: one Share record per mirrored folder.
  nlohmann::json list() const;
  // The conflict copies of the folder whose key (its id or its path) is `key`; none when no
  // mirrored folder has that key.
  std::optional<nlohmann::json> conflicts(std::string_view key) const;

  // Tests race a host edit in just before a container's change is written back.
  std::function<void(const std::string& path)> before_write_back;

 private:
  struct Share {
    std::string id;
    std::string path;
    std::vector<std::string> containers;
    std::unique_ptr<Mirror> mirror;
    // Pinned when the share is made; a share remembered without one gets it at its next start.
    std::optional<FolderIdentity> folder;
  };

  Share& mirror_folder(const std::string& path);
  void start(Share& share);
  void pin(Share& share);  // the folder its path leads to now, remembered
  std::filesystem::path copy_of(const std::string& id) const;
  void save() const;
  void load();

  std::filesystem::path root_;
  std::string agent_;
  bool sync_binds_ = false;
  std::map<std::string, Share> shares_;  // by id
};

// The id of a folder's share: stable across restarts, a valid folder name.
std::string share_id(const std::string& path);

}  // namespace pemrow::standin
