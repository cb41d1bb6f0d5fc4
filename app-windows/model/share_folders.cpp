/*
 * Decides how a container's bind source relates to the mirrored folders, and handles the path
 * texts this needs. A path becomes a key, keys are compared to find the supervisor's share, and
 * the source ends as mirrored, plain with a reason, or unkeyed. The functions keep no state: the
 * share list, the setting and the file-system probe are all passed in.
 */
#include "app-windows/model/share_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/network_folder.h"

namespace pemrow::shares {

namespace {

// Keeps empty parts: "/a//b" gives "", "a", "", "b", and an empty path gives one empty part.
// join_share_path needs to see them to refuse them.
std::vector<std::string> split_parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

bool is_dot_git(const std::string& part) {
  if (part.size() != 4) return false;
  std::string lower = part;
  // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
  // hold in UTF-8 text.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == ".git";
}

bool names_file(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined, such as a missing one, answers false and so is not classed as
  // a file.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> folder_key(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Stopping at one character keeps the root: "///" becomes "/", while "/src//" becomes "/src".
  std::string key = path;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool same_folder(const std::string& a, const std::string& b) {
  auto ka = folder_key(a);
  auto kb = folder_key(b);
  return ka && kb && *ka == *kb;
}

// The result points into the given list, so it is valid only while that list lives unchanged.
const Share* share_for_folder(const std::string& path, const std::vector<Share>& shares) {
  if (!folder_key(path)) return nullptr;
  for (const Share& share : shares) {
    if (same_folder(path, share.path)) return &share;
  }
  return nullptr;
}

FolderProbe real_folder_probe() { return {platform::is_network_folder, names_file}; }

BindSync classify_bind_source(const std::string& source, bool opted_out, const SharesState& state,
                              const FolderProbe& probe) {
  if (!folder_key(source)) return Unkeyed{};
  // A network folder is told as such even while mirroring is off; a file is never off, opted out
  // or Git.
  if (probe.network(source)) return Plain{PlainReason::network};
  if (probe.file(source)) return Plain{PlainReason::file};
  // An unread setting gives bind; off needs a setting that was read as false.
  if (!state.sync_binds) return Plain{PlainReason::bind};
  if (!*state.sync_binds) return Plain{PlainReason::off};
  if (opted_out) return Plain{PlainReason::opt_out};
  // A match at any depth counts: "/src/.git/hooks" is Git, "/src/.github" is not.
  for (const std::string& part : split_parts(source)) {
    if (is_dot_git(part)) return Plain{PlainReason::git};
  }
  // An unknown list and a list without this folder both give Mirrored with no share.
  if (!state.shares) return Mirrored{};
  const Share* share = share_for_folder(source, *state.shares);
  return Mirrored{share ? std::optional<Share>(*share) : std::nullopt};
}

// Mirrored and unkeyed sources do not count, nor do the file and git reasons.
bool wants_polling(const BindSync& sync) {
  const Plain* plain = std::get_if<Plain>(&sync);
  if (!plain) return false;
  return plain->reason == PlainReason::bind || plain->reason == PlainReason::off ||
         plain->reason == PlainReason::network || plain->reason == PlainReason::opt_out;
}

std::string expand_home(const std::string& source, const std::optional<std::string>& home) {
  if (!home || source.empty() || source.front() != '~') return source;
  if (source.size() == 1) return *home;
  if (source[1] == '/') return *home + source.substr(1);
  // Another user's home, as in "~bob/x", is not looked up.
  return source;
}

std::optional<std::string> join_share_path(const std::string& share_path, const std::string& reported) {
  if (folder_key(reported)) return reported;
  if (reported.empty()) return std::nullopt;
  for (const std::string& part : split_parts(reported)) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  }
  // With the share path "/" this leaves an empty text, so "a.txt" joins as "/a.txt", not
  // "//a.txt".
  std::string folder = share_path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/" + reported;
}

std::string path_leaf_text(const std::string& path) {
  std::vector<std::string> parts = split_parts(path);
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
  // "/src/app/./" gives "app"; "/" has no part left and ".." names no folder by itself, so both
  // return the whole path.
  if (parts.empty() || parts.back() == "..") return path;
  return parts.back();
}

}  // namespace pemrow::shares
