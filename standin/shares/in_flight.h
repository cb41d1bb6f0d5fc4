#pragma once
// The mirror's requests on their way to the copy: what each touches, the records it was based on,
// and what it leaves once answered. The agent applies requests in order and reports its own changes
// in the order it meets them, so a report that arrives before a request's answer was made before
// the agent applied that request.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "standin/shares/agreed_records.h"
#include "standin/shares/host_reconcile.h"

namespace pemrow::standin {

struct Request {
  enum Kind : std::uint8_t { write, remove, rename, fetch };
  Kind kind = write;
  std::vector<std::string> paths;                        // a Rename's from and to; one path otherwise
  std::vector<std::pair<std::string, EntryRecord>> before;  // the records at and below them before it
  std::optional<EntryRecord> sent;  // a write's: what the copy holds at the path once it is applied
  // A write's: sent with a base (a Put over the agreed file), so the copy refuses it where it holds
  // anything else. `before` tells no such thing: a refused request on its way before it adds to it.
  bool based = false;
  // Paths at or below the request's that the copy reported while it was on its way: their records
  // are the report's, whatever the answer.
  std::set<std::string> reported;
  // A Rename's: the reports that came through it (made at its source, where the copy held them
  // before it moved them), which it carries along rather than lands over.
  std::set<std::string> carried;
  // Of those, the ones whose report told the entry gone (removed, or moved away): refused, the
  // move leaves nothing of it at the source, whatever the host's requests sent since set at the
  // destination.
  std::set<std::string> carried_gone;
  // Of those, the ones whose source the copy reported again since, not through the Rename (which it
  // refuses by then): that later report tells what the copy holds at the source, not the carried one.
  std::set<std::string> reported_again;
  // Of a Rename's reported paths at or below its destination, those the copy reported there itself
  // (its own entry there, not one carried from the source): the report's records stand, though
  // another report carried the same path.
  std::set<std::string> reported_there;
  // Of those, the ones a carried report reached afterwards, at them or below them (its write-back
  // makes the folders above it), with the record the copy's own report there had left (none for a
  // removal): refused, the Rename leaves at the destination what the copy holds there, not the
  // carried report's record, which goes back to the source.
  std::map<std::string, std::optional<EntryRecord>> there_before_carried;
  // The other way round: of the carried reports, the ones the copy then reported its own entry at,
  // or above (at the destination, not through the Rename), with the record the carried report had
  // left there (none for one that left none): refused, the Rename leaves at the source what that
  // record tells, not what the copy's own report set at the destination since.
  std::map<std::string, std::optional<EntryRecord>> carried_before_there;
  // A Rename's: the entries the copy holds inside its destination folder as it applies it (those
  // recorded there when it was sent, and the container's reported there since, not carried from its
  // source, but for those reported gone): a folder holding entries, which the copy never replaces,
  // so it refuses the Rename.
  std::set<std::string> held_below;
  // Of the reported paths, those a container's move landed at: what lies below them is the report's too.
  std::set<std::string> moved_in;
  // A write's: paths whose records were set counting on it landing after the container's report
  // there (the removal of its path, or of a folder above it). They are the write's, not the
  // report's, and go with its refusal; a later report at one of them sets it anew.
  std::set<std::string> landing;
  // A removal's: the container's entries reported below it on its way, whose records were taken
  // counting on it emptying the copy there (the host keeps them and sends them back after it).
  // Refused, it leaves them in the copy: their records are the report's, unless a later report at
  // or above one tells otherwise.
  std::set<std::string> taken_reports;
  // A write's: the copy's report at its path was recorded there as the container's version, though
  // it may hold the size and time the write sent (two files saved within one tick at one size).
  // Refused, the write leaves that record: it tells what the copy holds.
  bool report_recorded = false;
  // A Rename's: a container's move put a folder holding entries at its destination (or a folder
  // where it moves something else), which the copy never replaces. Refused there, it carries no
  // later report: what the copy reports at its source stays at the source.
  bool refused = false;
};

struct Retry {
  int failures = 0;
  std::chrono::steady_clock::time_point due;
};

struct InFlight {
  std::map<std::uint64_t, Request> requests;  // by request id
  std::multiset<std::string> paths;           // the paths of requests other than fetches
  std::map<std::string, Retry> retries;       // paths whose request failed, sent again later
};

void add_request(InFlight& in_flight, std::uint64_t id, Request request);
// A request on its way at exactly `path`.
bool busy(const InFlight& in_flight, const std::string& path);
// A container's report of an entry, not of its removal, that a Rename on its way carried to `path`.
bool carried_through_move(const InFlight& in_flight, const std::string& path);
// What the requests on their way do at `path`, in the order the agent applies them: a removal at or
// above it takes the entry, a write of it or a Rename onto it lands over it. For a report
// (`reported`), `path` is where the copy held the entry when the agent reported it, and a Rename of
// it or of a folder above carries it along: a removal sent before that Rename takes it all the same.
OnTheWay on_the_way(const InFlight& in_flight, std::string path, bool reported = false);
// What the removal on its way that takes the entry at `path` (met as `on_the_way` meets it) was
// based on there: the record the mirror took away as it sent it, or the container's report it was
// since noted to take. None where no removal takes the entry, or it recorded nothing there.
std::optional<EntryRecord> removed_record(const InFlight& in_flight, std::string path, bool reported = false);
// What the copy held at `path` before the writes of it on their way, where they are all that
// touched the records there since (nothing reported there meanwhile), but for removals of it or of
// a folder above it sent after them: the copy applies requests in order and reports its changes as
// it meets them, so a report read before their answers tells of what it held before them, whatever
// size and time it shares with what they send. None (the outer)
// where no such write is on its way; the inner is none where the copy held nothing agreed there.
std::optional<std::optional<EntryRecord>> held_before_writes(const InFlight& in_flight, const std::string& path,
                                                             const std::optional<EntryRecord>& recorded);
// The paths the requests on their way (fetches aside) touch, as sent and where each lands once the
// Renames sent after it are applied: a write below a folder the host moved since lands under the
// folder's new name.
std::set<std::string> touched_on_the_way(const InFlight& in_flight);
// The destinations of the Renames on their way, each where it lands once the Renames sent after it
// are applied: what lies below one is what the Rename carries there in the copy.
std::set<std::string> moves_on_the_way(const InFlight& in_flight);
// Where a request's `path` lands in the copy once the Renames sent after request `id` are applied.
std::string landed_after(const InFlight& in_flight, std::uint64_t id, std::string path);
// The paths at or below `path` that the mirror's questions to the copy on their way (fetches) ask
// for, each where the Renames sent after it carry its answer.
std::vector<std::string> asked_at_or_below(const InFlight& in_flight, const std::string& path);
// The questions on their way sent after the Rename `id` that ask at or below its destination, where
// the copy holds what they ask for once it refuses that Rename: at or below its source.
std::vector<std::string> asked_through_refused(const InFlight& in_flight, std::uint64_t id);
// Where the copy holds what the agent reported at `path` once the Renames on their way are applied
// (those it does not refuse).
std::string after_renames(const InFlight& in_flight, std::string path);
// The requests (fetches aside) that touch `path` or what lies below it; a write, also where it lands
// once the Renames sent after it are applied (what it puts in the copy, they take along).
std::vector<const Request*> requests_at_or_below(const InFlight& in_flight, const std::string& path);
// Where the path of `write`, on its way, lands in the copy once the Renames sent after it are
// applied: a write below a folder the host moved since lands under the folder's new name.
std::string landed_path(const InFlight& in_flight, const Request& write);
// The paths at or below `path` whose records a removal or a move on its way took away: the copy
// holds them there until it applies the request, or for good where it refuses it, and where the
// host's Renames sent after it carry them. So are the sources of the reports a move the copy
// refuses carried to its destination, and the container's entries inside a move's destination.
std::vector<std::string> taken_on_the_way(const InFlight& in_flight, const std::string& path);
// A container's entry reported at `path` (where the copy held it) below a removal on its way, which
// takes it from the copy: noted among what that removal takes, so that a move of the container's
// made before the removal reached it finds it at its new name, as it finds what the removal was
// based on, and so that a refusal of the removal records it where the copy still holds it.
void note_taken_by_removal(InFlight& in_flight, std::string path, const EntryRecord& record);
// A container's move took the entry at `path` (where the copy held it when the agent reported the
// move) elsewhere before the copy applies the requests on their way: the removals among them sent
// before any host move of `path` or of a folder above it meet there what the container put at the
// name since, if anything, never what they were based on or noted to take at or below it. That goes
// from them (the move's records follow the entries to their new name): a later report there is of
// a new entry, which they do not take, and a refusal puts back nothing of the old one there.
void forget_moved_from_removals(InFlight& in_flight, const std::string& path);
// The copy's report at `path` was recorded there as the container's version: the writes on their
// way at `path` that it crossed leave that record when refused, whatever size and time they sent.
void note_recorded_report(InFlight& in_flight, const std::string& path);
// As `after_renames`, for a report: each Rename that moves it notes that it carries it. `records`
// are those before the report is written back. `held`: the report tells of an entry the copy holds
// at `path` (made, moved there or changed), not of one it took away. A Rename the copy must refuse,
// as it holds the container's entry inside the destination folder (which it never replaces),
// carries nothing; nor does one carry a removal reported at or above where a host write sent before
// it lands, which makes the entry anew: the Rename moves what that write made.
std::string carry_report(InFlight& in_flight, const AgreedRecords& records, std::string path, bool held);
// A container's move took `path` in the copy, at or above where the host's Renames on their way
// land: the copy refuses them, and the reports they carried there are of entries it still holds at
// their sources. Their records go back to the sources, as reports made there. Returns the sources
// of those whose record is gone from the destination: what the copy holds there is unknown.
// `reported` is where the copy held the moved entry when the agent reported it: the Renames that
// carry it from there to `path` are the copy's way of putting it there, which it applies.
// `moved_from` is where that move took its entry from, as the host's Renames carry it: what it
// carried from there went with the move, not back to the source.
std::vector<std::string> return_carried(InFlight& in_flight, AgreedRecords& records, const std::string& path,
                                        const std::string& reported, const std::string& moved_from);
// A container's move put at `to` in the copy what `records` hold there now: the host's Renames on
// their way onto that very name that the copy cannot but refuse are marked so. Not those that carry
// it there from `reported`, where the copy held it when the agent reported it: they move it.
void note_refused_moves(InFlight& in_flight, const AgreedRecords& records, const std::string& to, const std::string& reported);
// Whether the container's entry the host holds at `path` is one a removal on its way takes from the
// copy, kept on the host to go back to the copy once the removal is answered (see
// note_taken_by_removal): its record went with the removal, and the answer tells what the copy holds.
bool taken_back_on_the_way(const InFlight& in_flight, const std::string& path);
// The requests on their way sent before a move of `path` or of a folder above it that take an
// entry from at or below `path` (a removal there, a move of an entry below it out): the copy applies
// them where it held the entry before that move, and where a container's move took `path` first,
// finds nothing there and keeps those entries at that move's new name.
std::vector<const Request*> taking_before_move(const InFlight& in_flight, const std::string& path);
// What those requests took, as the records stood before each.
std::vector<std::pair<std::string, EntryRecord>> taken_before_move(const InFlight& in_flight, const std::string& path);
// Whether a request on its way sent before `request` sets the records at `path`: what it put there
// the copy holds only once it is applied, and never where it refuses it.
bool set_before(const InFlight& in_flight, const Request& request, const std::string& path);
// The record at `path` was set counting on `request`, on its way, landing in the copy, and on the
// Renames sent after it that carry it there.
void count_on_landing(InFlight& in_flight, const Request& request, const std::string& path);
// Whether a removal or a move sent after `request`, on its way, takes `path` (or a folder above it)
// from where the copy holds it at that moment, in the order the copy applies them: what `request`
// puts there does not stay there. `path` is where the entry lies once the Renames sent after
// `request` are applied, which carry it there.
bool taken_after(const InFlight& in_flight, const Request& request, const std::string& path);
// The paths strictly below `path` where the host's writes on their way land and stay (no removal
// or move sent after one takes it): the copy holds them once the requests are applied, whatever a
// removal sent before them took there.
std::vector<std::string> writes_landing_below(const InFlight& in_flight, const std::string& path);
// The requests on their way (fetches aside) that put an entry in the copy, by id under the path
// where it lands once the Renames sent after each are applied: a write's path, a Rename's
// destination (with what it carries below it).
std::map<std::string, std::vector<std::uint64_t>> landings_on_the_way(const InFlight& in_flight);
// The marks one report left on the requests on their way: the ids of those it was the first to
// mark as reported at its path, and as moved in there.
struct ReportMarks {
  std::vector<std::uint64_t> reported, moved_in;
};
// Marks the requests that `path` lies at or below (or that lie below `path`) as crossed by a report;
// `moved_in` where the report is of a move to `path`, which sets the records below it too.
ReportMarks note_report(InFlight& in_flight, const std::string& path, bool moved_in = false);
// A container's move onto `path` that the host did not make sets no record there: the copy is
// asked what it holds instead, and each answer is a report of its own. The marks the move's report
// left go, so that a refusal of a host request there puts back the records as they stood before it
// rather than keep, as the report's, those the host's request set (what the host moved there).
void withdraw_report(InFlight& in_flight, const std::string& path, const ReportMarks& marks);

// Takes the answered request out. A failed one (busy, or the change failed in the copy) puts back
// the records as they stood before it, but for paths reported since (the report's records stand) and
// paths sent again since (the later request's do). Returns the paths to decide again: the request's
// own where it failed or a report crossed it.
std::vector<std::string> settle_answer(InFlight& in_flight, AgreedRecords& records, std::uint64_t id, bool failed);

// The Rename `id`, answered applied, moved along what the copy held at its source, the container's
// entries reported there on its way among them: those it did not carry (taken for a move the copy
// refuses), which the host wrote back at the source. Their records there go, but where a request
// sent after the Rename sets them (it lands there after the move): the copy no longer holds them
// there. Returns where the copy holds them now, to be asked for.
std::vector<std::string> moved_with_source(InFlight& in_flight, AgreedRecords& records, std::uint64_t id);

// The growing delay after a path's failures: 100 ms doubled up to about 50 s.
void retry_later(InFlight& in_flight, const std::string& path, std::chrono::steady_clock::time_point now);
// The paths whose retry is due, each handed out once until it fails again.
std::vector<std::string> take_due_retries(InFlight& in_flight, std::chrono::steady_clock::time_point now);
// Milliseconds until the next retry is due; -1 for none.
int next_retry_ms(const InFlight& in_flight, std::chrono::steady_clock::time_point now);

}  // namespace pemrow::standin
