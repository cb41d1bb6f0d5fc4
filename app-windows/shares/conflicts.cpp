/*
 * Turns a share's list of conflict copies into display rows, and tells whether a path is such a
 * copy. conflict_rows sends each element through parse_conflict_entry and then conflict_copy_row,
 * dropping those that do not parse. Folders are compared by the keys folder_key gives, while rows
 * show the path as it was spelled. is_conflict_copy works on the same keys against the shares in
 * the state.
 */
#include "app-windows/shares/conflicts.h"

#include <algorithm>
#include <cctype>

#include "app-windows/model/share_folders.h"
#include "app-windows/shares/share_text.h"

namespace pemrow::shares {

namespace {

// A member of another type, null included, counts as missing, so callers have one case to handle.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Whether `key` lies strictly below the folder key `folder`.
bool strictly_inside(const std::string& key, const std::string& folder) {
  // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one,
  // and a second would match nothing below it.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return key.size() > prefix.size() && key.starts_with(prefix);
}

}  // namespace

std::optional<ConflictEntry> parse_conflict_entry(const std::string& share_path, const nlohmann::json& element) {
  if (element.is_string()) {
    // A bare text carries the path alone, so the entry has no time. A path that cannot be joined
    // to the share drops the entry.
    auto path = join_share_path(share_path, element.get<std::string>());
    if (!path) return std::nullopt;
    return ConflictEntry{*path, std::nullopt};
  }
  if (!element.is_object()) return std::nullopt;
  // A `Copy` that is not a text is not replaced by `Path`.
  const char* member = element.contains("Copy") ? "Copy" : "Path";
  auto text = string_member(element, member);
  if (!text) return std::nullopt;
  auto path = join_share_path(share_path, *text);
  if (!path) return std::nullopt;
  // `At` is used when `Time` is absent or not a text; with neither, the entry is kept without a
  // time.
  auto time = string_member(element, "Time");
  if (!time) time = string_member(element, "At");
  return ConflictEntry{*path, time};
}

ConflictVM conflict_copy_row(const std::string& share_path, const ConflictEntry& entry) {
  ConflictVM row;
  row.path = entry.path;
  row.at = entry.time;
  // The name and folder are for display and have invalid UTF-8 replaced, while row.path keeps the
  // entry's own bytes so that it still names the file.
  row.name = replace_invalid_utf8(path_leaf_text(entry.path));
  size_t slash = entry.path.find_last_of('/');
  // For "/x.txt" the slash is at 0 and the parent is "/", not an empty text.
  std::string parent = slash == std::string::npos ? std::string() : entry.path.substr(0, slash == 0 ? 1 : slash);
  parent = replace_invalid_utf8(parent);
  // The full parent is the fallback, kept when a key is missing or the copy lies outside the
  // share.
  row.folder = parent;
  auto parent_key = folder_key(parent);
  auto share_key_text = folder_key(share_path);
  if (parent_key && share_key_text) {
    if (*parent_key == *share_key_text) {
      row.folder = ".";
    } else if (strictly_inside(*parent_key, *share_key_text)) {
      // Trailing slashes go so that the rest begins with one: share "/home/docs/" and parent
      // "/home/docs/a" give "./a". For the share "/" the base becomes empty, and "/a" gives "./a"
      // as well.
      std::string base = share_path;
      while (!base.empty() && base.back() == '/') base.pop_back();
      // A parent written shorter than the share's path can only come from two spellings of one
      // folder; it is shown as it is.
      if (parent.size() > base.size()) row.folder = "." + parent.substr(base.size());
    }
  }
  return row;
}

std::vector<ConflictVM> conflict_rows(const std::string& share_path, const nlohmann::json& reply) {
  std::vector<ConflictVM> rows;
  // A reply that is not a list gives no rows and no error.
  if (!reply.is_array()) return rows;
  for (const nlohmann::json& element : reply) {
    if (auto entry = parse_conflict_entry(share_path, element)) rows.push_back(conflict_copy_row(share_path, *entry));
  }
  return rows;
}

bool is_conflict_copy(const std::string& path, const SharesState& state) {
  auto key = folder_key(path);
  if (!key) return false;
  // Walks the parts between slashes and refuses "." and "..". The later test compares text alone,
  // and "/share/../x" would pass it although it leads out of "/share".
  size_t start = 0;
  for (;;) {
    size_t slash = key->find('/', start);
    std::string part = key->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // The key is lowered before the search, so the marker is found in any ASCII case, provided
  // conflict_marker itself is in lower case.
  if (ascii_lower(*key).find(conflict_marker) == std::string::npos) return false;
  // Until the shares are known, no path counts as a conflict copy.
  if (!state.shares) return false;
  for (const Share& share : *state.shares) {
    auto folder = folder_key(share.path);
    if (folder && strictly_inside(*key, *folder)) return true;
  }
  return false;
}

}  // namespace pemrow::shares
