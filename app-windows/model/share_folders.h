#pragma once
// How the shares talk about host folders. A folder key is an absolute POSIX path without trailing
// "/" (the root keeps its "/"); letter case is kept, because the file systems tell "App" from
// "app", and "." or ".." parts are not resolved. Two paths name the same folder here exactly when
// both have a key and the keys are equal.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app-windows/model/records/share.h"
#include "app-windows/model/shares_state.h"

namespace pemrow::shares {

std::optional<std::string> folder_key(const std::string& path);
bool same_folder(const std::string& a, const std::string& b);
// The first share whose path is the same folder as `path`.
const Share* share_for_folder(const std::string& path, const std::vector<Share>& shares);

// Why a bind source stays a plain bind, in the order the rules are tried.
enum class PlainReason { bind, off, network, opt_out, file, git };

struct Mirrored {
  std::optional<Share> share;  // none until the supervisor lists the folder
};
struct Plain {
  PlainReason reason;
};
struct Unkeyed {};
using BindSync = std::variant<Mirrored, Plain, Unkeyed>;

// The two file-system questions the classification asks; tests answer them for folders a test
// machine cannot have (a network mount). The network question never touches the folder (it is
// asked under the hub's lock and on the main thread, where a hung server must not hold it), so it
// comes before the file question, which does.
struct FolderProbe {
  std::function<bool(const std::string&)> network;  // on NFS, SMB, CIFS or remote FUSE (the mount table)
  std::function<bool(const std::string&)> file;     // exists and is not a folder (links followed)
};
FolderProbe real_folder_probe();

BindSync classify_bind_source(const std::string& source, bool opted_out, const SharesState& state,
                              const FolderProbe& probe = real_folder_probe());
// Counts for the polling offer: a plain bind whose watchers cannot see host edits.
bool wants_polling(const BindSync& sync);

// "~" and "~/..." with the home folder; anything else unchanged.
std::string expand_home(const std::string& source, const std::optional<std::string>& home);
// The host path of a file the supervisor reports for a share: an absolute path as it is, a path
// relative to the share joined to its folder; none for an empty path or one with empty, "." or
// ".." parts.
std::optional<std::string> join_share_path(const std::string& share_path, const std::string& reported);
// The last part of a path (trailing "/" and "." parts ignored); the whole text when it has none.
std::string path_leaf_text(const std::string& path);

}  // namespace pemrow::shares
