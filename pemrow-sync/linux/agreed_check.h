#pragma once
// Before a request of the supervisor's replaces, removes or renames over an entry, the entry must
// still be what both sides last agreed on (the known map), since that is what the supervisor
// decided from. A container's change it has not seen is reported first, and the request answers
// busy and touches nothing, so that the supervisor decides again with the change in hand.

#include <optional>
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

// Looks at the path, and below it where a folder stands (`seen` is what stands there, none for
// nothing), for local changes not yet reported, and reports them. True when anything there is not
// as it was agreed when the request came: a file still being written, a change reported while the
// request is in hand, or a folder above it reported moved or gone with what was seen.
Result<bool> changed_since_agreed(ServeState& state, std::string_view path, const std::optional<FileStatus>& seen);

// Whether what stands is the entry recorded at the path: the same kind, and for a file the same
// size and time. Entries of kinds never recorded (fifos, sockets, devices) hold nothing to lose.
bool stands_as_recorded(const KnownMap& known, std::string_view path, const std::optional<FileStatus>& seen);

// Removes what stands at the path for a request that replaces or removes it, once checked. A file
// is first moved aside under the agent's temporary name and the change notifications read: a
// write the container made to it since the check is told by them alone. A file that is not the
// agreed one (written, changed, or put in its place since the check) is put back and reported; an
// entry the container makes at the free name meanwhile stays and is reported, after such a file's
// bytes. Either way the request is busy.
Status remove_agreed(ServeState& state, std::string_view path, const Located& at);

// Whether a request must leave what stands at the path: something stands there, at or below it,
// that is not what was agreed when the request came (reported first, where it was not yet).
Result<bool> must_keep(ServeState& state, std::string_view path);

}  // namespace pemrow::sync
