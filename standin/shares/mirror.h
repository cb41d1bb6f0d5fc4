#pragma once
// One mirrored folder: the host folder and its copy, kept alike in both directions by the sync
// agent serving the copy (`pemrow-sync serve <copy>`) and this, the supervisor's half of the
// frame protocol.
//
// Two threads: the sender copies the folder first, then turns every change the host's recursive
// inotify watch reveals into Put, Mkdir, Remove, Rename and Symlink requests; the reader applies
// the agent's own reports to the host folder. Only the sender writes to the agent, only the reader
// reads from it, so neither can hold the other up. Both compare against one map of what was last
// sent to or written from the copy, under one lock that neither holds while it talks to the agent.
//
// The agent reports in the order it meets changes: a report that arrives before the answer to a
// Rename or a Remove sent to it was made before the agent applied that request, which then moves
// or removes what the report names in the copy.
//
// When a container changed a file that the host changed too (the host's version was not yet in
// the copy when the container wrote), the host keeps its version and the container's lands beside
// it as a conflict copy.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/sync/ignore/ignore.h"
#include "pemrow-sync/agent_child/agent_process.h"
#include "pemrow-sync/batch/event_batch.h"
#include "pemrow-sync/fs/tree.h"
#include "standin/shares/agreed_records.h"
#include "standin/shares/folder_identity.h"
#include "standin/shares/host_writes.h"
#include "standin/shares/host_reconcile.h"
#include "standin/shares/in_flight.h"
#include "standin/shares/quiet_audit.h"

namespace pemrow::standin {

struct MirrorOptions {
  std::filesystem::path host;  // the folder the user named
  std::filesystem::path copy;  // the copy containers bind
  std::string agent;           // the agent program, run as `agent serve <copy>`
  // Where the records both sides agree on are kept between runs; none keeps them in memory only.
  std::filesystem::path records;
  // Called on the reader's thread just before a container's change is put in place on the host
  // (tests race a host edit in here).
  std::function<void(const std::string& path)> before_write_back;
  // The folder `host` led to when the share was made: a start that finds another one there fails.
  std::optional<FolderIdentity> folder;
  // Called on the reader's thread once the folders above a container's file are made on the host,
  // just before the file is opened in them (tests race a host removal in here).
  std::function<void(const std::string& path)> before_receipt_opened;
  // Called on the reader's thread with a container's file received whole in the folder it was
  // begun in, each time just before it is decided on against the host's entry at its path (tests
  // race a host move of that folder in here).
  std::function<void(const std::string& path)> before_file_decided;
  // Called on the reader's thread once a container's change is decided on, just before the host's
  // entry at `path` is moved (to the name the container moved it to, or aside); tests race a host
  // change in here.
  std::function<void(const std::string& path)> before_host_move;
  // Called on the reader's thread once a container's removal is decided on, just before the host's
  // entry at `path` is removed (a folder, cleared of what the container saw); tests race a host
  // change in here.
  std::function<void(const std::string& path)> before_host_removal;
  // Called on the reader's thread once the host's folder at `path` is cleared for a container's
  // change (emptied and removed, or emptied of what the container saw), before the change goes on
  // (tests race a host change at the name in here).
  std::function<void(const std::string& path)> after_folder_cleared;
  // Called on the sender's thread each time before it waits for the host's events and the rechecks
  // asked for (tests hold it there, so that it meets both at once).
  std::function<void()> before_watch_wait;
  // Called on the sender's thread just before a path asked to be decided again (after a crossing)
  // is looked at on the host; tests race a host change in here.
  std::function<void(const std::string& path)> before_recheck;
  // Called on the thread deciding a host path, just before it looks at the path on the host (after
  // the watch read the event that names it); tests race a host change in here.
  std::function<void(const std::string& path)> before_host_look;
  // Called on the sender's thread once the host's move from `from` is on its way among the
  // requests, just before its frame is sent; tests race a container's change in here.
  std::function<void(const std::string& from)> before_move_sent;
  // Called on the reader's thread, lock held, each time it asks the copy for its entry at `path`.
  std::function<void(const std::string& path)> after_copy_asked;
  // How long the mirror stays quiet after changes before it compares both sides whole, once, and
  // mends what it finds apart (see quiet_audit.h); zero never compares.
  std::chrono::milliseconds audit_after = std::chrono::seconds(2);
};

enum class MirrorState : std::uint8_t { copying, mirroring, failed };
// "copying", "mirroring", "failed", as the shares list shows the state.
std::string_view state_name(MirrorState state);
std::ostream& operator<<(std::ostream& out, MirrorState state);

struct MirrorStatus {
  MirrorState state = MirrorState::copying;
  std::optional<std::string> error;
  bool relay_connected = false;
  std::optional<std::string> relay_error;
  std::uint64_t pending = 0;    // container changes being written to the host
  std::uint64_t failed = 0;     // container changes that could not be written
  std::uint64_t conflicts = 0;  // conflict copies made
  std::optional<std::string> writeback_error;
  // Host entries left out, each reported once: names (or link targets) that are not UTF-8, or
  // that hold a backslash, which the frames cannot carry. Non-UTF-8 bytes shown as \xNN.
  std::vector<std::string> skipped;
  // Differences between the two sides that the quiet audit found and acted on: what the mirror had
  // left apart with nothing on its way to mend it.
  std::uint64_t audit_mends = 0;
  // Compares carried to the end, and what the last took: the walk of the host, the copy's listing
  // and the compare, not the mends that followed.
  std::uint64_t audits = 0;
  std::chrono::microseconds audit_took{0};
  std::uint64_t files = 0;  // sent by the first copy
  std::uint64_t bytes = 0;
  bool initial_done = false;
};

struct ConflictCopy {
  std::string path;  // relative to the host folder
  std::string at;    // UTC, "2026-12-17T20:30:00Z"
};

class Mirror {
 public:
  // Starts at once; the first copy and the agent's start-up happen on the mirror's own thread.
  explicit Mirror(MirrorOptions options);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  MirrorStatus status() const;
  std::vector<ConflictCopy> conflicts() const;
  const MirrorOptions& options() const { return options_; }

  // Brings back what the copy holds that the host has not seen (call it once the containers are
  // stopped), then ends the watch, the agent (its end of input; killed when it does not end in
  // time) and the reader, and keeps the agreed records. Returns when all three are gone.
  void stop();

  using Record = EntryRecord;

 private:
  void run_sender();
  void run_reader();
  bool start_agent();
  using Listing = std::map<std::string, sync::Entry>;
  // Whether the copy is whole: false when a stop or a failure cut it short.
  bool first_copy(const Listing& copy_entries);
  void watch_loop();
  // The quiet audit (quiet_audit.cpp). A report, an answer, a host event or a request sent starts
  // the quiet over. Lock held.
  void note_change();
  // Nothing on its way, waiting or asked for, and changes since the last audit. Lock held.
  bool quiet() const;
  // Milliseconds the watch waits at most: until the next retry, or until the quiet is long enough.
  int next_wait_ms();
  // When a quiet mirror compares next (lock held): once quiet for `audit_after` since the last
  // change, and no sooner after the last compare than twenty times what that one took, so that a
  // large tree that changes every few seconds keeps its compares to a twentieth of a core.
  std::chrono::steady_clock::time_point audit_due_at() const;
  bool audit_due();
  // Compares the host's tree and the copy's listing with the records, and mends each difference
  // through the decision a report or a host event takes; dropped when anything moved meanwhile.
  void audit();
  EntryTree host_tree();
  // Marks `path` as written on the host when a file is recorded there (lock held).
  void note_host_write(const std::string& path);
  // Once the containers are stopped: what the copy holds that the host has not seen comes back.
  void drain();
  void save_records(const AgreedRecords& records);  // the lock held for records_, or no other thread running
  // Waits, lock held, until `done`; sends meanwhile the fetches the reader asks for.
  void wait_answered(std::unique_lock<std::mutex>& hold, const std::function<bool()>& done);
  // Compares the host's entry at `path` with its record and sends what differs. `listing` is the
  // copy's, when the first copy has it: a record kept from the last run then tells which side
  // changed. A new folder is walked unless the caller walks it.
  void reconcile(const std::string& path, const Listing* listing = nullptr, bool walk_new_folder = true);
  void walk_folder(const std::string& path, const Listing* listing);
  // The first copy's walk of the host folder: every folder first, made in the copy and watched,
  // then the other entries. The agent then makes the folders in one run, and the files of many
  // folders side by side without waiting on a folder between them.
  void copy_tree(const Listing& listing);
  // The folders below `path`, each sent and walked in turn; the paths of the other entries go to
  // `rest`, in order.
  void walk_folders(const std::string& path, const Listing& listing, std::vector<std::string>& rest);
  // Whether `name` in the host folder at `path` is a temporary file of a transfer to the host: one
  // left by a transfer cut short when the mirror last ended is removed.
  bool left_by_transfer(const std::string& path, const std::string& name);
  bool recorded_folder(const std::string& path);  // the record at `path` is a folder's
  void send_rename(const std::string& from, const std::string& to, bool folder);
  // Whether the host holds at `path` the file recorded there (under the lock).
  bool holds_recorded_file(const std::string& path);
  // A request goes after the fetches the reader asked for before it (see send_asked). Frames are
  // queued and go out in large writes: whatever waits on the agent flushes them first.
  bool send(const sync::Frame& frame);
  // Writes the queued frames; call it without the lock, since a full pipe holds the write until
  // the agent reads, and the agent may first need its own output read.
  bool flush();
  bool sent(const Status& status);  // a failed write is the relay's error
  // Sends the fetches the reader asked for, those with ids `below` a request's only, where given: a
  // fetch's answer is decided against the requests on their way when it arrives, as what the copy
  // held before the agent applied them, so a question asked before a request was decided reaches
  // the agent first, and one asked after it (ids are drawn in order) follows it.
  bool send_asked(std::optional<std::uint64_t> below = std::nullopt);
  // Asks for the copy's version of `path`; the answer is applied as a container's change.
  bool fetch(const std::string& path);
  bool send_file_body(int fd, std::uint64_t size);
  void add_watch(const std::string& path);
  void forget_watches(const std::string& path);  // the watches at and below `path`
  // The folders whose watches told their events under each key tell them under its value from now
  // on: the mirror's own moves in them are known by the names their events will bear.
  void carry_own_moves(const std::map<std::string, std::string>& renamed);
  // The folder at `path` is the one its watch was put on: a folder made anew at the path of one
  // removed while something still held it keeps the old watch until the hold ends.
  bool watched(const std::string& path);
  static std::vector<sync::RawEvent> parsed_events(const char* buffer, ssize_t size);
  void read_to_end_of_folder_moves(std::vector<sync::RawEvent>& events, char* buffer, std::size_t size);
  void handle_events(const std::vector<sync::RawEvent>& events);
  void drain_rechecks();
  void retry_later(const std::string& path, const std::string& error);  // lock held
  // A container's change at `path`, or a removal or a move of a folder above it, was reported after
  // the first copy's listing, which then no longer tells what the copy holds there. Lock held.
  bool reported_since(const std::string& path) const;
  // Notes a report made during the first copy: `below`, for a removal or a move, what lies below
  // its path too; a folder made or a file written tells nothing of what the folder holds.
  void note_reported_since_listing(const std::string& path, bool below);

  // A container's file, its bytes read off the agent's output; a frame that cut them short is
  // given back to be handled.
  std::optional<sync::Frame> apply_put(const sync::Put& put);
  // Puts a container's file, received whole, where the decision says. Lock held.
  std::optional<Error> write_back_file(const sync::Put& put, IncomingFile& incoming);
  void apply_change(const sync::Frame& frame);
  // Paths as the copy holds them once the Renames on their way are applied; `as_reported` is the
  // frame as the agent sent it. Lock held.
  // `marks_at_to`: what a move's report marked at its destination (see note_report).
  void apply_moved_change(const sync::Frame& frame, const sync::Frame& as_reported, const ReportMarks& marks_at_to);
  // A container's move, its names as the copy holds them once the Renames on their way are applied;
  // `as_reported` names them as the agent reported them, so that the host's requests on their way
  // at either name are met wherever the host's later moves take them. Lock held.
  void apply_rename(const sync::Rename& rename, const sync::Rename& as_reported, const ReportMarks& marks_at_to);
  // A container's move crossed the mirror's requests on their way below either name. Lock held.
  void resync_after_crossing(const std::string& from, const std::string& to, const std::vector<const Request*>& crossed);
  // The mirror's writes on their way below `from`, which a container's move took away in the copy,
  // that need nothing at their paths land there and make its folders anew: recorded there (as
  // counted on their landing, so that a refusal takes the records back), they go again with the
  // folder the host no longer holds, instead of coming back as the container's.
  // Their paths. Lock held.
  std::vector<std::string> record_writes_left_behind(const std::string& from, const std::vector<const Request*>& crossed);
  // The mirror's moves on their way into `from`, which a container's move took away in the copy,
  // land there all the same, as the copy makes the folders above their destinations anew: those
  // folders are recorded (counted on the moves' landing, so that a refusal takes them back) but for
  // one a removal sent since takes, so that they go again with the folder the host no longer holds,
  // instead of staying in the copy alone. Lock held.
  void record_folders_made_for_moves(const std::string& from);
  // Erases the records at and below `from`, which a container's move took away in the copy, but for
  // what the mirror's moves on their way put there: each lands all the same, as the copy makes the
  // folders above its destination anew. Those stay recorded, with the folders above them up to
  // `from` (counted on the move's landing, so that a refusal takes them back), so that the host's
  // later changes there, its next move of the folder among them, reach the copy. Lock held.
  void erase_but_moves_landing(const std::string& from);
  // The mirror's removals on their way below `from`, which a container's move took to `to` in the
  // copy, find nothing there: what they removed is recorded at the new name, where the copy holds
  // it, so that the copy's version, unchanged, goes again. Lock held.
  void record_removals_carried(const std::string& from, const std::string& to, const std::vector<const Request*>& crossed);
  // A host move on its way carried a container's move of `reported_from` (where the copy held the
  // folder) to `to`: the host's removals sent before that move, and its moves of entries out of the
  // folder, reach the copy at the old name and find nothing there; the copy keeps what they took
  // inside the container's moved folder. Recorded there as it stood before them, it is decided on
  // where the copy holds it: the host, which took it out of the folder, has it go from there too.
  // Lock held.
  void record_taken_before_move(const std::string& reported_from, const std::string& to);
  // A container's move put its folder at `to` in the copy, which makes inside it what the host's
  // writes and moves below `to` put there, those it applied since the move and those on their way:
  // the records of `from` go to `to`, and those requests' records stand beside them, where the
  // folders above them are folders (the container's own entry keeps a name it holds). Those on
  // their way count on landing, so that a refusal takes them back. Lock held.
  void move_records_beside_host_writes(const std::string& from, const std::string& to);
  // Records the container's version written back at `path` as the copy holds it once the requests
  // on their way are applied: a removal on its way there takes it from the copy, which then holds
  // nothing agreed, and the host's entry there goes to it as new. Lock held.
  void record_written_back(const std::string& path, const Record& reported, OnTheWay on_the_way);
  // The container's entry at `path` could not take its place on the host as a move: each entry the
  // copy holds there (as agreed below `agreed_from`) is asked for. `reported_from` is where the copy
  // held it when the agent reported the move, where that differs from `agreed_from` (a host move on
  // its way carried the report). Lock held.
  void fetch_moved(const std::string& path, const std::string& agreed_from,
                   const std::optional<std::string>& reported_from = std::nullopt);
  // Asks the copy for its entry at `path`; the answer is decided on like any report. Lock held.
  void ask_copy(const std::string& path);
  bool is_host_folder(int dir, const std::string& path);  // `dir` is the host's folder at `path`
  // The folders above a container's entry at `path`, where the host holds a file at one of their
  // names; what stands in the way of the rest (a link) is refused where the entry is made. Lock held.
  Status make_way(const std::string& path);
  // What the decision needs to know of `path`; for a container's report, `reported` is where the
  // copy held the entry when the agent reported it (the Renames on their way take it to `path`).
  // Lock held.
  PathFacts facts_of(const std::string& path, const std::optional<std::string>& reported = std::nullopt);
  bool host_changed(const std::string& path);  // lock held
  // Moves the host's entry at `path` beside it under a conflict copy's name, as the mirror's own
  // move that no watch event turns into a Rename. Its name there. Lock held.
  Result<std::string> move_aside(const std::string& path, std::chrono::system_clock::time_point at);
  // Removes the host's folder at `path` but for what the container never saw (entries changed
  // since they were last sent or written back, or never sent); what is kept is sent to the copy
  // again. True when nothing is left at `path`. Lock held.
  bool clear_folder(const std::string& path);
  void ask_recheck(const std::string& path);   // lock held
  void skip(const std::string& path);          // lock held
  void set_failed(std::string error);
  void settle(const sync::Done& done);  // lock held
  // A conflict copy's name beside `name` in the folder `dir` that nothing holds yet.
  static std::string free_conflict_name(int dir, const std::string& name, std::chrono::system_clock::time_point at);
  void note_conflict(const std::string& path, std::chrono::system_clock::time_point at);  // lock held

  MirrorOptions options_;
  sync::IgnoreRules rules_;
  sync::Tree host_;
  sync::AgentProcess agent_;
  std::thread sender_;
  std::thread reader_;
  std::promise<void> sender_done_;
  std::atomic<bool> stopping_ = false;
  int wake_fd_ = -1;
  int inotify_fd_ = -1;
  std::unordered_map<int, std::string> watch_paths_;
  std::map<std::string, int> watches_;
  std::map<int, std::pair<dev_t, ino_t>> watched_folders_;  // by watch descriptor
  std::uint64_t next_id_ = 1;

  mutable std::mutex lock_;
  std::condition_variable answered_;  // the agent answered every request sent, or is gone
  std::map<std::string, Record> records_;
  InFlight flight_;
  std::set<std::string> rechecks_;
  std::vector<sync::Fetch> fetches_;  // asked for by the reader, sent by the sender
  // Recorded host files written since they were last sent: the file system's clock moves in
  // ticks, so a save within the tick of the last one can leave size and time as recorded.
  std::set<std::string> host_written_;
  std::set<std::string> skipped_;
  // Moves the mirror made on the host itself: their watch events decide both names again instead
  // of sending a Rename. Named as the watches of their folders tell them. Each is kept as often as
  // it was made: the same move made again before the events of the first are read (a build moving
  // each new output onto the last one's name) brings an event of its own.
  std::multiset<std::pair<std::string, std::string>> own_moves_;
  // During the first copy: the paths reported, and the folders whose whole tree a report covers.
  std::set<std::string> reported_since_listing_, reported_trees_since_listing_;
  std::string writing_;  // the temporary file a container's file is being written to, if any
  std::optional<Listing> drain_listing_;
  // The quiet audit's listing of the copy, until its answer: its entries come before any other
  // listing's.
  struct AuditListing {
    std::uint64_t id = 0;
    Listing entries;
    bool done = false;
  };
  std::optional<AuditListing> audit_listing_;
  std::uint64_t changes_ = 0;     // counted by note_change
  std::uint64_t audited_at_ = 0;  // changes_ when the last audit began
  std::chrono::steady_clock::time_point last_change_;
  std::chrono::steady_clock::time_point audit_ended_;  // when the last compare ended
  bool audit_wake_wanted_ = false;  // the watch waits with no time set for the audit: the reader wakes it
  bool reader_ended_ = false;  // the copy's entries while a drain's listing arrives
  MirrorStatus status_;
  std::vector<ConflictCopy> conflicts_;
};

}  // namespace pemrow::standin
