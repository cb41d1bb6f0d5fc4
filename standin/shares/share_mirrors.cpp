/*
 * Remembers which host folders are mirrored, runs a Mirror for each while the engine is up, and
 * swaps the copies in for those folders in container create bodies. A create body goes through
 * `prepare_create`, which registers and starts the mirrors it needs; the ids it returns are then
 * used to ask whether the first copies are done and to record the container's name. All of it
 * works on `shares_`, where a share outlives its mirror: stopping the engine drops the Mirror and
 * keeps the entry. The methods that read a mirror's status therefore pass over shares that have
 * none.
 */
#include "standin/shares/share_mirrors.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "standin/config/config_toml.h"
#include "standin/shares/mirror_rules.h"

namespace pemrow::standin {
namespace {

constexpr const char* registry_name = "shares.json";

// The repository that keeps the folder's Git metadata on the host: the folder or the nearest
// folder above it that holds a .git entry.
std::optional<std::string> repository_of(const std::filesystem::path& folder) {
  // Failed lookups land in `ec` instead of throwing. The link itself is looked at, not its target,
  // so a .git that is a plain file or a dangling link counts too.
  std::error_code ec;
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(at / ".git", ec))) return at.string();
    // The root is its own parent, so an absolute path would loop here for ever: /a/b, /a, /, /
    // again. A relative path ends by becoming empty.
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// Computed from the path alone, this id is the key in `shares_` and names the folder holding the
// copy and its records. Another way of computing it would part remembered folders from what they
// have on disk.
std::string share_id(const std::string& path) { return config_hash(path).substr(0, 16); }

// Loading only registers the folders; no mirror starts before `engine_ready`.
ShareMirrors::ShareMirrors(std::filesystem::path root, std::string agent) : root_(std::move(root)), agent_(std::move(agent)) {
  load();
}

ShareMirrors::~ShareMirrors() { engine_stopped(); }

std::filesystem::path ShareMirrors::copy_of(const std::string& id) const { return root_ / "shares" / id / "copy"; }

// A missing or unreadable registry leaves no shares, and a bad entry is skipped without losing the
// others. Ids are computed again from the paths, not read back; if a path appears twice, the later
// entry wins.
void ShareMirrors::load() {
  std::ifstream in(root_ / registry_name);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, text that does not parse gives a discarded value, which the array check
  // below turns away.
  auto registry = nlohmann::json::parse(text.str(), nullptr, false);
  if (!registry.is_array()) return;
  for (const auto& entry : registry) {
    if (!entry.is_object() || !entry.contains("Path") || !entry["Path"].is_string()) continue;
    std::string path = entry["Path"];
    Share share{share_id(path), path, {}, nullptr, std::nullopt};
    if (entry.contains("Containers") && entry["Containers"].is_array()) {
      for (const auto& name : entry["Containers"]) {
        if (name.is_string()) share.containers.push_back(name);
      }
    }
    if (entry.contains("Folder")) share.folder = identity_from_json(entry["Folder"]);
    shares_[share.id] = std::move(share);
  }
}

// Writes the whole registry each time, in id order. A failed write is only reported, and the
// shares in memory carry on.
void ShareMirrors::save() const {
  nlohmann::json registry = nlohmann::json::array();
  for (const auto& [id, share] : shares_) {
    nlohmann::json entry{{"Id", id}, {"Path", share.path}, {"Containers", share.containers}};
    if (share.folder) entry["Folder"] = identity_json(*share.folder);
    registry.push_back(std::move(entry));
  }
  if (auto written = write_file_atomically(root_ / registry_name, registry.dump(2) + "\n"); !written) {
    std::cerr << "supervisor: remember the mirrored folders: " << long_text(written.error()) << std::endl;
  }
}

// Does nothing for a share already mirrored, so callers need not check. Pinning comes first
// because the Mirror is given the pinned identity in its options.
void ShareMirrors::start(Share& share) {
  if (share.mirror) return;
  if (!share.folder) pin(share);
  std::error_code ec;
  std::filesystem::create_directories(copy_of(share.id), ec);
  share.mirror = std::make_unique<Mirror>(MirrorOptions{share.path, copy_of(share.id), agent_,
                                                        root_ / "shares" / share.id / "records.json", before_write_back,
                                                        share.folder});
}

void ShareMirrors::pin(Share& share) {
  // A folder that cannot be looked at now fails its mirror's open too; it is pinned at the next
  // start that finds it.
  auto identity = folder_identity(share.path);
  // The share stays unpinned and nothing is saved; `mirror_folder` saves a new share in any case.
  if (!identity) return;
  share.folder = *identity;
  save();
}

void ShareMirrors::engine_ready(bool sync_binds) {
  sync_binds_ = sync_binds;
  if (!sync_binds_) return;
  for (auto& [id, share] : shares_) {
    // Folders are classified afresh, and one no longer to be mirrored stays registered without a
    // mirror. The opt-out is passed as false because it is read from a create body, and there is
    // none here.
    if (classify_bind(share.path, true, false, root_) == BindUse::mirrored) start(share);
  }
}

void ShareMirrors::engine_stopped() {
  for (auto& [id, share] : shares_) share.mirror.reset();
}

ShareMirrors::Share& ShareMirrors::mirror_folder(const std::string& path) {
  std::string id = share_id(path);
  // The share enters the map before it starts, so that the save made while pinning already
  // includes it. The reference returned stays valid when other shares are added, as map entries do
  // not move.
  auto [it, added] = shares_.try_emplace(id, Share{id, path, {}, nullptr, std::nullopt});
  start(it->second);
  if (added) save();
  return it->second;
}

ShareMirrors::PreparedCreate ShareMirrors::prepare_create(nlohmann::json body) {
  PreparedCreate prepared;
  // Read while the body still names the host folders, before the sources are rewritten.
  bool opted_out = opted_out_of_mirroring(body);
  rewrite_bind_sources(body, [&](const std::string& source) -> std::optional<std::string> {
    std::string folder = folder_name(source);
    if (classify_bind(folder, sync_binds_, opted_out, root_) != BindUse::mirrored) return std::nullopt;
    Share& share = mirror_folder(folder);
    // A folder bound twice may be listed twice; `container_created` still adds the name once.
    prepared.shares.push_back(share.id);
    return copy_of(share.id).string();
  });
  prepared.body = std::move(body);
  return prepared;
}

// Shares that are unknown or have no mirror do not hold the answer back, so an empty list counts
// as copied. A mirror that failed before its first copy keeps this false, so a caller that waits
// on it must ask `copy_failure` as well.
bool ShareMirrors::copied(const std::vector<std::string>& shares) const {
  for (const auto& id : shares) {
    auto share = shares_.find(id);
    if (share == shares_.end() || !share->second.mirror) continue;
    if (!share->second.mirror->status().initial_done) return false;
  }
  return true;
}

std::optional<std::string> ShareMirrors::copy_failure(const std::vector<std::string>& shares) const {
  for (const auto& id : shares) {
    auto share = shares_.find(id);
    if (share == shares_.end() || !share->second.mirror) continue;
    auto status = share->second.mirror->status();
    // A failure after the first copy is not told here, since the container has a whole copy to
    // start on.
    if (!status.initial_done && status.state == MirrorState::failed) {
      return fmt::format("the mirror of {} failed: {}", share->second.path, status.error.value_or("unknown error"));
    }
  }
  return std::nullopt;
}

bool ShareMirrors::all_copied() const {
  for (const auto& [id, share] : shares_) {
    if (!share.mirror) continue;
    auto status = share.mirror->status();
    // Unlike in `copied`, a failed mirror counts as settled, so one bad folder does not hold up
    // the rest.
    if (!status.initial_done && status.state != MirrorState::failed) return false;
  }
  return true;
}

bool ShareMirrors::binds_failed_copy(const std::vector<std::string>& sources) const {
  for (const auto& [id, share] : shares_) {
    if (!share.mirror) continue;
    auto status = share.mirror->status();
    if (status.initial_done || status.state != MirrorState::failed) continue;
    auto copy = copy_of(id).lexically_normal();
    for (const auto& source : sources) {
      // Both paths are compared as normalized text, without touching the disk: shares/x/./copy
      // matches shares/x/copy.
      if (std::filesystem::path(source).lexically_normal() == copy) return true;
    }
  }
  return false;
}

void ShareMirrors::container_created(const std::vector<std::string>& shares, const std::string& name) {
  bool changed = false;
  for (const auto& id : shares) {
    auto share = shares_.find(id);
    if (share == shares_.end() || std::find(share->second.containers.begin(), share->second.containers.end(), name) !=
                                      share->second.containers.end()) {
      continue;
    }
    share->second.containers.push_back(name);
    changed = true;
  }
  // Saved once after the loop, and not at all when the name was already there for every share.
  if (changed) save();
}

void ShareMirrors::name_host_folders(nlohmann::json& reply) const {
  // The qualifier is needed because the member of the same name hides the free function. Shares
  // without a mirror are searched too, so a container keeps showing its host folder after the
  // engine stops.
  standin::name_host_folders(reply, [&](const std::string& source) -> std::optional<std::string> {
    for (const auto& [id, share] : shares_) {
      if (source == copy_of(id).string()) return share.path;
    }
    return std::nullopt;
  });
}

nlohmann::json ShareMirrors::list() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, share] : shares_) {
    if (!share.mirror) continue;
    // Taken once, so that the fields of one record come from the same status.
    MirrorStatus status = share.mirror->status();
    auto repository = repository_of(share.path);
    list.push_back({
        {"Id", id},
        {"Path", share.path},
        {"State", std::string(state_name(status.state))},
        {"Error", optional_text(status.error)},
        {"Relay", status.relay_connected ? "connected" : "disconnected"},
        {"RelayError", optional_text(status.relay_error)},
        {"Skipped", status.skipped},
        {"Writeback",
         {{"Pending", status.pending},
          {"Failed", status.failed},
          {"Conflicts", status.conflicts},
          {"Error", optional_text(status.writeback_error)}}},
        {"Sync",
         {{"Id", id},
          {"Files", status.files},
          {"Bytes", status.bytes},
          {"InitialDone", status.initial_done},
          {"Containers", share.containers},
          // The protocol's word for "the Git metadata stays on the host side".
          {"Git", repository ? nlohmann::json("windows") : nlohmann::json(nullptr)},
          {"Repository", optional_text(repository)}}},
    });
  }
  return list;
}

std::optional<nlohmann::json> ShareMirrors::conflicts(std::string_view key) const {
  for (const auto& [id, share] : shares_) {
    if (!share.mirror || (key != id && key != share.path)) continue;
    nlohmann::json copies = nlohmann::json::array();
    for (const auto& copy : share.mirror->conflicts()) copies.push_back({{"Copy", copy.path}, {"At", copy.at}});
    // A mirrored folder without conflicts gives an empty array, which a caller can tell from the
    // empty optional for an unknown key.
    return copies;
  }
  return std::nullopt;
}

}  // namespace pemrow::standin
