#pragma once
// The changes that a container's agent reports, applied to the host folder. The folder is reached
// only beneath a handle of its root, as the agent reaches its own tree: a link anywhere in a
// reported path refuses the path, so an agent that reports through a link the host folder holds
// changes nothing outside it. Modes a container sends lose set-user-id and set-group-id, and any
// write for group or others that the user's umask withholds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/error/error.h"
#include "pemrow-sync/fs/tree.h"
#include "standin/shares/agreed_records.h"

namespace pemrow::standin {

// A folder made on the way to an entry, told from one the host makes at its name later by its inode.
struct MadeFolder {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Creates the missing folders above `path` (mode 0755); one in the chain that is a link or not a
// folder refuses the path. Returns the folders it made, outermost first.
Result<std::vector<MadeFolder>> make_parents(sync::Tree& host, std::string_view path);

// A file being received: its bytes go to a temporary file beside the target, which takes the
// target's place only once it is whole.
struct IncomingFile {
  sync::Located at;
  std::string temp;  // the temporary file's name in `at.dir`
  sync::UniqueFd file;
  // The folders above the target made for this receipt (the report of the file alone brings them).
  std::vector<MadeFolder> folders_made;
};

// `folders_made` is called once the folders above `path` are made, before the file is opened.
Result<IncomingFile> begin_file(sync::Tree& host, std::string_view path, std::uint32_t mode,
                                const std::function<void()>& folders_made = {});
Status write_chunk(IncomingFile& incoming, std::string_view bytes);
// Whether the folder the file is being received in was removed meanwhile; its bytes are still in hand.
bool folder_removed(const IncomingFile& incoming);
// The file received, begun again at `path` with the bytes received so far, the folders above it
// made anew where they are missing.
Result<IncomingFile> begin_again(sync::Tree& host, const IncomingFile& incoming, std::string_view path, std::uint32_t mode);
// Gives the file its time and puts it in place under `name` (the target's own name, or a conflict
// copy's), only while `name` holds what `expected` names: nothing, a folder emptied of what may go,
// or that file or link. Returns the placed file's status; none where the name holds something else
// now (the file stays received, to be placed as decided again).
Result<std::optional<sync::FileStatus>> place_file(IncomingFile& incoming, std::int64_t mtime_ns, const std::string& name,
                                                   const std::optional<EntryRecord>& expected);
// Whether the file received holds the same bytes as the host's file at `path`.
bool same_bytes(const IncomingFile& incoming, sync::Tree& host, std::string_view path);
// Whether the file `name` in the folder the file is received in holds the bytes received.
bool same_bytes_as(const IncomingFile& incoming, std::string_view name);
// Whether the host's files at `a` and `b` hold the same bytes.
bool same_files(sync::Tree& host, std::string_view a, std::string_view b);
// Whether a conflict copy of `name` in the file's folder holds the bytes received already.
bool lies_beside(const IncomingFile& incoming, std::string_view name);
// Whether a conflict copy of the entry at `beside` holds the bytes of the host's file at `path`.
bool lies_beside(sync::Tree& host, std::string_view path, std::string_view beside);
// Removes the temporary file of a receipt that is not placed.
void discard_file(IncomingFile& incoming);
// Removes the folders `made` (innermost first) that hold nothing now, each only while it is the
// one made; one that holds anything stays, with those above it.
void remove_folders_made(sync::Tree& host, const std::vector<MadeFolder>& made);

// A folder at `path`: an entry of another kind standing there is removed first, only while it is
// the one `expected` names (the name is taken otherwise: EEXIST); an existing folder is left as it is.
Status make_folder(sync::Tree& host, std::string_view path, std::uint32_t mode,
                   const std::optional<EntryRecord>& expected = std::nullopt);
// Removes the file or link at `path` only while it is the one `expected` names; false where the
// host changed it meanwhile (it stays as it is). A missing entry counts as removed.
Result<bool> remove_expected(sync::Tree& host, std::string_view path, const EntryRecord& expected);
// A link at `path` with the target text as given (targets are not paths of the folder), only while
// `path` holds what `expected` names, as for a file; false where it holds something else now.
Result<bool> make_link(sync::Tree& host, std::string_view path, const std::string& target,
                       const std::optional<EntryRecord>& expected);
// Moves the entry at `from` to `to` (making the folders above it) only while `to` holds what
// `expected` names: nothing, or that file or link, which goes. False where `to` holds something
// else now, or lies inside the folder moved (the host moved its folder there since); both entries
// then stay as they are, to be decided again.
Result<bool> move_entry(sync::Tree& host, std::string_view from, std::string_view to, const std::optional<EntryRecord>& expected);
// Removes `path` and what lies below it, but only the entries `may_remove` allows (it is given
// each entry's path, a folder's before its contents'); a folder goes only once nothing is left
// in it, a file or link only while it is the one looked at. True when nothing is left at `path`.
Result<bool> remove_allowed(sync::Tree& host, const std::string& path, const std::function<bool(const std::string& path)>& may_remove);
// The permission bits of the entry itself; a link is left alone.
Status change_mode(sync::Tree& host, std::string_view path, std::uint32_t mode);

}  // namespace pemrow::standin
