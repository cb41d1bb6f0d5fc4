#pragma once
// Before a request of the supervisor's replaces, removes or renames over an entry, the entry must
// still be what both sides last agreed on (the known map), since that is what the supervisor
// decided from. A container's change it has not seen is reported first, and the request answers
// busy and touches nothing, so that the supervisor decides again with the change in hand.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "pemrow-sync/linux/serve_state.h"

namespace pemrow::sync {

// From now on, until the request in hand is answered, the path of every local change reported is
// noted: the supervisor sent the request before any of those reports reached it.
void begin_request(ServeState& state);
void end_request(ServeState& state);
// Called for every local change reported.
void note_reported_in_request(ServeState& state, std::string_view path);
// Whether a local change at or below the path has been reported while the request is in hand.
bool reported_in_request(const ServeState& state, std::string_view path);
// The same for a folder above the path: one moved or gone may have taken the handles of the
// request's folders along, away from the path.
bool reported_above(const ServeState& state, std::string_view path);

// Looks at the path, and below it where a folder stands (`seen` is what stands there, none for
// nothing), for local changes not yet reported, and reports them. True when anything there is not
// as it was agreed when the request came: a file still being written, a change reported while the
// request is in hand, or a folder above it reported moved or gone with what was seen.
Result<bool> changed_since_agreed(ServeState& state, std::string_view path, const std::optional<FileStatus>& seen);

// Whether what stands is the entry recorded at the path: the same kind, and for a file the same
// size and time. Entries of kinds never recorded (fifos, sockets, devices) hold nothing to lose.
bool stands_as_recorded(const KnownMap& known, std::string_view path, const std::optional<FileStatus>& seen);

// An entry moved aside under the agent's temporary name by a request that replaces or removes it,
// once checked: the look after the move tells whether it was the checked entry.
struct TakenAside {
  std::string name;                    // the temporary name, in the entry's folder
  std::optional<KnownEntry> agreed;    // what was recorded at the path when it was moved
  std::optional<FileStatus> taken;     // what the move took, as it stands aside
  bool written = false;                // not the agreed entry as recorded: written, changed or put in its place
  bool unchanged = false;              // the agreed entry, and no local change reported at the path meanwhile
};

// Moves what stands at the name aside and reads the change notifications: a write the container
// made to the entry since the check is told by them alone, and another entry put in its place (a
// folder too) by its status. None when nothing stood there.
Result<std::optional<TakenAside>> take_aside(ServeState& state, std::string_view path, const Located& at);

// Puts what was taken aside back at its name, as the container's. Where the container has taken the
// free name meanwhile, the newer entry stays and a written file taken aside is reported first,
// then removed; a folder taken aside takes its name back instead, and the file made meanwhile is
// what is reported and removed. What stands at the name is for the caller to report.
Status give_back(ServeState& state, std::string_view path, const Located& at, const TakenAside& aside);

// Removes what stands at the path for a request that replaces or removes it, once checked. The
// agreed folder is removed as a folder only; a folder where none was agreed, or anything else where
// one was, is left and reported. What is not a folder is first taken aside: a file or link that is
// not the agreed one is given back and reported, and an entry the container makes at the free name
// meanwhile stays and is reported, after such a file's bytes. Either way the request is busy. With
// `keep_unread`, an entry whose report may not have been read (`report_unread`) is left too.
Status remove_agreed(ServeState& state, std::string_view path, const Located& at, bool keep_unread);

// Whether a step's failure tells that the container changed the name, or a folder above it, since
// the agent last looked: an entry made at the free name, the entry or its folder moved or removed,
// a folder filled as it was removed, or one put where a file stood (or the other way round).
bool raced_by_container(int code);

// Whether the making of an unnamed file in the folder failed as the container removed the folder:
// the kernel then refuses it as it refuses a folder the agent may not write in, and the folder has
// no link left.
bool folder_removed(int dir, int code);

// The answer to a step the container came in before: the change notifications are read (they tell
// of the folders moved or removed above), then what stands at each path is reported, a folder with
// what is in it, before the request is answered busy.
Status busy_after_race(ServeState& state, std::initializer_list<std::string_view> paths);

// A removal the agent refused (busy): the supervisor sends what replaces the entry (a folder, a
// link) right behind its removal, decided on the path's being free, and that must not replace what
// the container left there, whatever the record now holds. The mark holds for the next request
// that names the path only: a later one may have been decided with the busy answer in hand.
void note_refused_removal(ServeState& state, std::string_view path);
void forget_refused_removal(ServeState& state, std::string_view path);
bool removal_refused(const ServeState& state, std::string_view path);

// Whether the entry's record is the agent's report of the container's change that no request has
// named since: the supervisor may have sent the request in hand before it read the report, and
// hold the entry as it stood before. A request that names no base of what it replaces (a folder, a
// link, a rename onto the path) leaves such an entry, busy; a Put names the version it replaces.
bool report_unread(const ServeState& state, std::string_view path);
// Whether such a record stands below the folder at the path: a removal of the folder, which names
// no base of what it holds, would take what the supervisor may not have seen.
bool report_unread_below(const ServeState& state, std::string_view path);
// The records below the folder at the path taken as read.
void acknowledge_below(ServeState& state, std::string_view path);

// Whether a request must leave what stands at the path: something stands there, at or below it,
// that is not what was agreed when the request came (reported first, where it was not yet).
Result<bool> must_keep(ServeState& state, std::string_view path);

}  // namespace pemrow::sync
