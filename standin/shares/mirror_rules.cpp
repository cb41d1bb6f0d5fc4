/*
 * Decides whether a bind source gets mirrored and swaps source paths inside engine JSON in both
 * directions. The create path and the reply path share the same two walkers, one for bind strings
 * and one for mount objects, and differ only in the callback and in which mounts they offer it.
 * The JSON is edited in place. A missing key, an unexpected shape or a callback answer of nullopt
 * leaves that entry as it was. No state is kept between calls.
 */
#include "standin/shares/mirror_rules.h"

#include <sys/stat.h>
#include <sys/statfs.h>

namespace pemrow::standin {
namespace {

bool has_git_part(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (part == ".git") return true;
  }
  return false;
}

// Purely lexical, and a path counts as within itself: /data/x against /data gives "x", equal paths
// give ".", while /other gives "../other" and is outside.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// "src:dst[:opts]": the source and the rest (from the first ':').
std::optional<std::pair<std::string, std::string>> split_bind(const std::string& bind) {
  // The rest keeps its leading ':', so the caller can append it unchanged: "/src:/dst:ro" splits
  // into "/src" and ":/dst:ro". A named volume such as "vol:/dst" fails the '/' test.
  auto colon = bind.find(':');
  if (colon == std::string::npos || bind.empty() || bind.front() != '/') return std::nullopt;
  return std::make_pair(bind.substr(0, colon), bind.substr(colon));
}

void change_bind_texts(nlohmann::json& binds, const std::function<std::optional<std::string>(const std::string&)>& change) {
  if (!binds.is_array()) return;
  for (auto& bind : binds) {
    if (!bind.is_string()) continue;
    auto parts = split_bind(bind.get<std::string>());
    if (!parts) continue;
    if (auto changed = change(parts->first)) bind = *changed + parts->second;
  }
}

void change_mount_sources(nlohmann::json& mounts, const std::function<std::optional<std::string>(const std::string&)>& change,
                          bool binds_only) {
  if (!mounts.is_array()) return;
  for (auto& mount : mounts) {
    if (!mount.is_object() || !mount.contains("Source") || !mount["Source"].is_string()) continue;
    if (binds_only && mount.value("Type", "") != "bind") continue;
    std::string source = mount["Source"];
    if (source.empty() || source.front() != '/') continue;
    if (auto changed = change(source)) mount["Source"] = *changed;
  }
}

// Looks up with find because operator[] on a mutable object would insert a null entry for an
// absent key and so alter the body.
nlohmann::json* member(nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

bool is_network_file_system(long type) {
  constexpr long nfs = 0x6969, smb = 0x517B, cifs = 0xFF534D42, smb2 = 0xFE534D42;
  return type == nfs || type == smb || type == cifs || type == smb2;
}

BindUse classify_bind(const std::filesystem::path& source, bool sync_binds, bool opted_out,
                      const std::filesystem::path& data_root) {
  struct statfs fs;
  // A failed statfs is not an answer here; a missing path falls through to stat below and becomes
  // not_folder.
  if (statfs(source.c_str(), &fs) == 0 && is_network_file_system(static_cast<long>(fs.f_type))) return BindUse::network;
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return BindUse::not_folder;
  if (!sync_binds) return BindUse::off;
  if (opted_out) return BindUse::opted_out;
  if (has_git_part(source)) return BindUse::git;
  // Links are resolved on both paths first, since the lexical comparison below would miss a link
  // that leads into the data root.
  auto folder = std::filesystem::weakly_canonical(source);
  auto root = std::filesystem::weakly_canonical(data_root);
  // Tested both ways: a folder that holds the data root would also hold the mirror's own copies.
  if (is_within(folder, root) || is_within(root, folder)) return BindUse::data_root;
  return BindUse::mirrored;
}

bool opted_out_of_mirroring(const nlohmann::json& create_body) {
  if (!create_body.is_object()) return false;
  auto labels = create_body.find("Labels");
  if (labels == create_body.end() || !labels->is_object()) return false;
  auto label = labels->find("pemrow.sync");
  // Only the exact string "false" opts out; a JSON boolean or "False" does not.
  return label != labels->end() && label->is_string() && label->get<std::string>() == "false";
}

std::string folder_name(const std::string& source) {
  // Normalizing "/a/../b/" leaves "/b/", so the trailing slash is stripped separately; the size
  // check keeps "/" itself.
  std::string name = std::filesystem::path(source).lexically_normal().string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

void rewrite_bind_sources(nlohmann::json& create_body,
                          const std::function<std::optional<std::string>(const std::string& source)>& copy_for) {
  auto* host_config = member(create_body, "HostConfig");
  if (!host_config) return;
  if (auto* binds = member(*host_config, "Binds")) change_bind_texts(*binds, copy_for);
  if (auto* mounts = member(*host_config, "Mounts")) change_mount_sources(*mounts, copy_for, true);
}

void name_host_folders(nlohmann::json& reply,
                       const std::function<std::optional<std::string>(const std::string& source)>& host_for) {
  if (reply.is_array()) {
    for (auto& container : reply) name_host_folders(container, host_for);
    return;
  }
  // Passing false offers each absolute source to the callback whatever the mount's type.
  if (auto* mounts = member(reply, "Mounts")) change_mount_sources(*mounts, host_for, false);
  if (auto* host_config = member(reply, "HostConfig")) {
    if (auto* binds = member(*host_config, "Binds")) change_bind_texts(*binds, host_for);
    if (auto* mounts = member(*host_config, "Mounts")) change_mount_sources(*mounts, host_for, false);
  }
}

}  // namespace pemrow::standin
