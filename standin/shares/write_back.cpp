// The container's changes, as the agent reports them, put in place in the host folder where the
// decision says: at their path, beside the host's own as a conflict copy, or not at all where the
// host's change is to win. Every entry is reached beneath the folder's handle.

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/sync/proto/codec.h"
#include "core/sync/proto/frame_reader.h"
#include "standin/shares/conflict_copy.h"
#include "standin/shares/host_entry.h"
#include "standin/shares/mirror.h"
#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;
using Record = EntryRecord;

Error ignored_failure(const std::string& path) {
  return make_error(fmt::format("refused {}: the ignore rules keep it out of the copy", path));
}

// A host change in the instant between a look and a step: a name taken (EEXIST, ENOTEMPTY), an
// entry gone (ENOENT), the temporary file of a receipt taken with its folder among them, or a
// folder on the way replaced by a file (ENOTDIR; a link there is a refusal, ELOOP).
bool raced(const Error& error) {
  for (const Error* at = &error; at; at = at->cause.get())
    if (at->code == EEXIST || at->code == ENOENT || at->code == ENOTEMPTY || at->code == ENOTDIR) return true;
  return false;
}

}  // namespace

PathFacts Mirror::facts_of(const std::string& path, const std::optional<std::string>& reported) {
  PathFacts facts;
  if (auto record = records_.find(path); record != records_.end()) facts.agreed = record->second;
  facts.host = host_entry(host_, path);
  facts.host_written = host_written_.contains(path);
  facts.on_the_way = reported ? on_the_way(flight_, *reported, true) : on_the_way(flight_, path);
  // The mirror takes a record away as it sends the removal, but the copy holds the entry until it
  // applies it: a report made before that is of what was agreed, and the removal takes it.
  // Compared with nothing, the container's unchanged entry would count as its creation and come
  // back on both sides, undoing the host's removal. So would it against the record of what the
  // host's writes sent after the removal put there (its entry of another kind in the agreed one's
  // place): the report is of what stood before them all.
  if (facts.on_the_way == OnTheWay::removal) {
    auto removed = reported ? removed_record(flight_, *reported, true) : removed_record(flight_, path);
    if (removed || !facts.agreed) facts.agreed = removed;
  }
  return facts;
}

bool Mirror::host_changed(const std::string& path) {
  auto now = host_entry(host_, path);
  auto record = records_.find(path);
  if (record == records_.end()) return now.has_value();
  return !now || !same_entry(record->second, *now) || host_written_.contains(path);
}

bool Mirror::clear_folder(const std::string& path) {
  auto now = host_entry(host_, path);
  if (!now || now->kind != EntryKind::directory) return true;
  // What the container saw is what was last sent to or written from the copy, unchanged since. A
  // folder with a request on its way below it stays: the request makes it again in the copy, where
  // it lands once the host's moves sent after it are applied too. So does what a host move on its
  // way carries: the move makes it anew in the copy.
  auto touched = touched_on_the_way(flight_);
  auto moved_in = moves_on_the_way(flight_);
  auto carried = [&](const std::string& entry) {
    for (std::string at = entry; !at.empty(); at = folder_of(at))
      if (moved_in.contains(at)) return true;
    return false;
  };
  auto touched_at_or_below = [&](const std::string& entry) {
    auto below = touched.lower_bound(entry + "/");
    return touched.contains(entry) || (below != touched.end() && below->starts_with(entry + "/")) || carried(entry);
  };
  auto below_touched = [&](const std::string& entry) {
    for (std::string folder = folder_of(entry); !folder.empty(); folder = folder_of(folder))
      if (touched.contains(folder)) return true;
    return false;
  };
  auto cleared = remove_allowed(host_, path, [&](const std::string& entry) {
    return !touched_at_or_below(entry) && !below_touched(entry) && records_.contains(entry) && !host_changed(entry);
  });
  // The records of what a request on its way puts in the copy stand: the copy holds it once the
  // request is applied. Not those of what a request only takes away (a removal, a move's source).
  std::vector<std::pair<std::string, Record>> sent;
  for (auto it = touched.lower_bound(path + "/"); it != touched.end() && it->starts_with(path + "/"); ++it) {
    if (auto record = records_.find(*it); record != records_.end() && !carried(*it)) sent.emplace_back(*record);
  }
  for (const auto& entry : copy_subtree(records_, path))
    if (entry.first != path && carried(entry.first)) sent.push_back(entry);
  erase_subtree(records_, path);
  // The requests that put each entry there: a write landing at it, a move landing at it or above it.
  auto landings = landings_on_the_way(flight_);
  auto putting = [&](const std::string& entry) {
    std::vector<std::uint64_t> ids;
    for (std::string at = entry; !at.empty(); at = folder_of(at)) {
      if (auto landed = landings.find(at); landed != landings.end())
        for (std::uint64_t id : landed->second)
          if (at == entry || flight_.requests.at(id).kind == Request::rename) ids.push_back(id);
    }
    return ids;
  };
  for (auto& [entry, record] : sent) {
    auto ids = putting(entry);
    if (ids.empty()) continue;
    // So do the folders above it, up to the one cleared, which the request makes again in the
    // copy as it lands (a host removal of them later goes to the copy too), and only then: a
    // refusal takes them back, as the copy no longer holds them.
    for (std::string folder = folder_of(entry); !folder.empty() && folder.size() >= path.size(); folder = folder_of(folder)) {
      records_.emplace(folder, Record{EntryKind::directory, 0, 0, {}});
      for (std::uint64_t id : ids) flight_.requests.at(id).landing.insert(folder);
    }
    records_[entry] = std::move(record);
  }
  // A host change the removal met is no failure: what is left goes back to the copy.
  if (!cleared && !raced(cleared.error())) {
    status_.failed += 1;
    status_.writeback_error = long_text(cleared.error());
  }
  if (cleared && options_.after_folder_cleared) options_.after_folder_cleared(path);
  if (cleared && *cleared) return true;
  // The folder and what it kept go back to the copy.
  ask_recheck(path);
  return false;
}

std::string Mirror::free_conflict_name(int dir, const std::string& name, std::chrono::system_clock::time_point at) {
  std::string stamp = conflict_stamp(at);
  std::string copy = conflict_copy_name(name, stamp);
  // Never a name that something holds: the attempts go on until one is free.
  for (int attempt = 2; sync::lstat_at(dir, copy); ++attempt) copy = conflict_copy_name(name, stamp, attempt);
  return copy;
}

void Mirror::note_conflict(const std::string& path, std::chrono::system_clock::time_point at) {
  status_.conflicts += 1;
  conflicts_.push_back({path, conflict_time_text(at)});
}

Status Mirror::make_way(const std::string& path) {
  auto now = std::chrono::system_clock::now();
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    // A host change met on the way (the file gone, saved again, or the name taken) is decided
    // again from a fresh look; a host that keeps changing it leaves the failure.
    for (int attempt = 1;; ++attempt) {
      // One look per folder on the path; the decision's facts only where a file is in the way.
      auto standing = host_entry(host_, folder);
      if (!standing) return {};  // the rest is made as it is written
      if (standing->kind == EntryKind::directory) break;
      PathFacts facts = facts_of(folder);
      if (!facts.host) return {};
      // A report through a link the host holds is refused where it is written: no report leads out.
      if (facts.host->kind == EntryKind::symlink) return {};
      // The container's folder, reported with what it holds, against the host's file: an agreed one
      // the host kept goes, any other keeps its bytes beside the folder.
      // What the copy holds at the name once the requests on their way are applied, as recorded.
      std::optional<Record> landing;
      if (auto record = records_.find(folder); record != records_.end()) landing = record->second;
      Status cleared;
      if (decide_write_back(facts, Record{EntryKind::directory, 0, 0, {}}) == WriteBack::apply) {
        auto removed = remove_expected(host_, folder, *facts.host);
        if (removed && !*removed) {
          if (attempt < 4) continue;  // saved again since the look
          return fail(fmt::format("make way for {}: the host keeps changing {}", path, folder));
        }
        if (!removed) cleared = fail(removed.error());
        else erase_subtree(records_, folder);
      } else if (auto aside = move_aside(folder, now); !aside) {
        cleared = fail(aside.error());
      }
      Status made = cleared ? make_folder(host_, folder, 0755) : cleared;
      if (made) {
        // A removal on its way takes the container's folder from the copy, which then holds at the
        // name what the requests sent after it land there (a host move onto it), or nothing.
        if (facts.on_the_way != OnTheWay::removal) records_[folder] = Record{EntryKind::directory, 0, 0, {}};
        else if (landing) records_[folder] = *landing;
        ask_recheck(folder);
        break;
      }
      if (!raced(made.error()) || attempt == 4) return made;
    }
  }
  return {};
}

std::optional<sync::Frame> Mirror::apply_put(const sync::Put& put) {
  std::string path;
  {
    std::lock_guard hold(lock_);
    status_.pending += 1;
    path = after_renames(flight_, put.path);
  }
  std::optional<Error> failure;
  Result<IncomingFile> incoming = fail(ignored_failure(put.path));
  if (sync::is_ignored(rules_, path, false)) {
    failure = incoming.error();
  } else {
    // Under the lock, so that the sweep of a start's walk never meets the file unclaimed.
    std::lock_guard hold(lock_);
    // A host change met between making the way and opening the file (a file put where a folder
    // was made) is met with a fresh look, while the bytes are still to come.
    for (int attempt = 1;; ++attempt) {
      if (Status way = make_way(path); !way) {
        incoming = fail(way.error());
      } else {
        incoming = begin_file(host_, path, put.mode, [&] {
          if (options_.before_receipt_opened) options_.before_receipt_opened(path);
        });
      }
      if (incoming || !raced(incoming.error()) || attempt == 4) break;
    }
    if (!incoming) failure = incoming.error();
    if (incoming) writing_ = join(folder_of(path), incoming->temp);
  }
  for (std::uint64_t left = put.size; left > 0;) {
    // The bytes are written where the reader holds them, before it reads again.
    auto body = sync::read_frame_body(agent_.output.get(), agent_.frames);
    bool data = body && *body && !(*body)->empty() && (**body)[0] == sync::frame_kind(sync::Data{});
    if (!data) {
      if (incoming) discard_file(*incoming);
      std::lock_guard hold(lock_);
      status_.pending -= 1;
      writing_.clear();
      // A file cut short by another frame is dropped, and that frame is handled as it stands.
      if (body && *body)
        if (auto frame = sync::decode_frame(**body)) return std::move(*frame);
      return std::nullopt;
    }
    std::string_view bytes(reinterpret_cast<const char*>((*body)->data() + 1), (*body)->size() - 1);
    if (bytes.size() > left) bytes = bytes.substr(0, static_cast<std::size_t>(left));
    left -= bytes.size();
    if (incoming && !failure) {
      if (auto written = write_chunk(*incoming, bytes); !written) failure = written.error();
    }
  }
  if (!failure && options_.before_write_back) options_.before_write_back(put.path);
  std::lock_guard hold(lock_);
  status_.pending -= 1;
  writing_.clear();
  if (put.id != 0) settle_answer(flight_, records_, put.id, false);
  if (!failure) failure = write_back_file(put, *incoming);
  if (failure && incoming) discard_file(*incoming);
  // The folders the receipt made that a removal on its way takes from the copy go with a receipt
  // not placed (what that removal takes): left empty, one would go back to the copy as the host's
  // new folder, undoing the removal. Any other the copy holds still, and it stays.
  if (incoming) {
    std::vector<MadeFolder> taken;
    for (const auto& folder : incoming->folders_made)
      if (on_the_way(flight_, folder.path) == OnTheWay::removal) taken.push_back(folder);
    remove_folders_made(host_, taken);
  }
  if (flight_.requests.empty()) answered_.notify_all();
  if (!failure) return std::nullopt;
  if (raced(*failure)) {
    // The host changed a folder above the file in the instant since the look (a file put at its
    // name, the folder removed again and again): the copy is asked for the file again, and its
    // answer decided on afresh.
    std::string target = carry_report(flight_, records_, put.path, true);
    note_report(flight_, target);
    fetch_moved(target, target);
    return std::nullopt;
  }
  status_.failed += 1;
  status_.writeback_error = long_text(*failure);
  return std::nullopt;
}

std::optional<Error> Mirror::write_back_file(const sync::Put& put, IncomingFile& incoming) {
  // Where the copy holds the file now: a Rename sent since the file was begun moves it.
  std::string target = carry_report(flight_, records_, put.path, true);
  auto recorded = records_.find(target);
  auto held_before = held_before_writes(flight_, target, recorded == records_.end() ? std::nullopt : std::optional(recorded->second));
  note_report(flight_, target);
  note_reported_since_listing(target, false);
  std::string name = leaf(target);
  auto now = std::chrono::system_clock::now();
  // Placed beside under a name nothing holds; one taken meanwhile is passed over.
  auto place_beside = [&]() -> Result<std::string> {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string beside = free_conflict_name(incoming.at.dir, name, now);
      auto placed = place_file(incoming, put.mtime_ns, beside, std::nullopt);
      if (!placed) return fail(placed.error());
      if (*placed) return beside;
    }
    return fail(fmt::format("keep {} beside the host's: every name is taken", target));
  };
  // The host removed the folder the file was begun in (`rm -rf` crossing the container's writes
  // into it): the bytes in hand are begun again at the path, which makes its folders anew, and
  // decided on there, where a creation beats the removal. Asked for again instead, the copy would
  // answer once the host's removal had reached it, and the file would be lost on both sides.
  auto begun_again = [&]() -> Result<bool> {
    if (!folder_removed(incoming)) return false;
    auto again = begin_again(host_, incoming, target, put.mode);
    if (!again) return fail(again.error());
    discard_file(incoming);
    incoming = std::move(*again);
    return true;
  };
  if (auto again = begun_again(); !again) return again.error();
  Record reported{EntryKind::file, put.size, put.mtime_ns, {}};
  // The folder the file was begun in is no longer the host's folder at that path (the host moved
  // it, or moved the folder away and the file's path made it anew): the file stays where it was
  // written, as the host's own new file, and what the copy holds at the path counts as the
  // container's, so both are compared again.
  auto stay_where_begun = [&]() -> std::optional<Error> {
    auto placed = place_file(incoming, put.mtime_ns, name, std::nullopt);
    // The name taken by these very bytes, or a conflict copy of them beside it, is agreement.
    if (placed && !*placed && (same_bytes_as(incoming, name) || lies_beside(incoming, name))) {
      discard_file(incoming);
    } else if (placed && !*placed) {
      auto beside = place_beside();
      placed = beside ? Result<std::optional<sync::FileStatus>>(std::optional<sync::FileStatus>())
                      : Result<std::optional<sync::FileStatus>>(fail(beside.error()));
    }
    if (!placed && raced(placed.error())) {
      discard_file(incoming);
      fetch_moved(target, target);
      return std::nullopt;
    }
    if (!placed) return placed.error();
    // A removal on its way takes the container's version from the copy, which then holds nothing
    // agreed there: the file the host now holds goes to it as new, wherever the host's move takes it.
    OnTheWay ahead = on_the_way(flight_, put.path, true);
    record_written_back(target, reported, ahead);
    if (ahead == OnTheWay::removal) note_taken_by_removal(flight_, put.path, reported);
    ask_recheck(target);
    return std::nullopt;
  };
  const std::string incoming_temp = incoming.temp;
  // The agent reports a change on the version it held: one on a base of its own size and time is a
  // save it saw within one tick of the clock, unless these bytes lie beside already (the version
  // the host kept as a conflict copy, reported again, or given as the answer to a question).
  bool as_told = put.base && put.base->size == put.size && put.base->mtime_ns == put.mtime_ns;
  bool kept_beside = as_told && lies_beside(incoming, name);
  bool saved_in_tick = put.id == 0 && as_told && !kept_beside;
  // Decided on what the host holds now, and put in place only while the host still holds that: a
  // host change in between decides again.
  for (int attempt = 0;; ++attempt) {
    if (options_.before_file_decided) options_.before_file_decided(target);
    // Looked at on each attempt: once the host has moved the folder, the decision would be on the
    // host's entry at the path (nothing, there) while the file is put in the moved folder, over or
    // beside what that holds under its name unseen (the container's own version, written back
    // before, taken for another).
    if (!is_host_folder(incoming.at.dir, folder_of(target))) return stay_where_begun();
    PathFacts facts = facts_of(target, put.path);
    facts.container_written = saved_in_tick;
    // The host's file on its way is not yet in the copy, nor its removal of it sent after: the
    // report is of what stood before them. A version beside already, reported again, is nothing new
    // to put back across the removal.
    if (held_before && facts.on_the_way != OnTheWay::nothing) facts.agreed = *held_before;
    bool same = facts.host && facts.host->kind == EntryKind::file && facts.host->size == put.size &&
                same_bytes(incoming, host_, target);
    WriteBack step = decide_write_back(facts, reported, same);
    // That version beside, told again where the host now holds nothing at the name: the conflict
    // left the copy holding it there, the host's entry on its way over it, and the host has removed
    // that entry since. Whatever the records tell of the name (nothing, where the container's move
    // crossed the host's requests there or a refusal took the record back; the host's entry, where
    // its removal is on its way), nothing is new there to beat the removal: the container's version
    // is kept once, beside, as a conflict copy reported again is. Put at the name, it would stand
    // there and beside at once.
    if (kept_beside && !facts.host) step = WriteBack::conflict;
    // A folder the host holds goes only for what the container saw of it; what is left keeps the path.
    if (step == WriteBack::apply && facts.host && facts.host->kind == EntryKind::directory && !clear_folder(target))
      step = WriteBack::conflict;
    if (attempt >= 3 && (step == WriteBack::apply || step == WriteBack::restore)) step = WriteBack::conflict;
    switch (step) {
      case WriteBack::host_newer:
        discard_file(incoming);
        ask_recheck(target);
        return std::nullopt;
      case WriteBack::agree:
        // Both hold these bytes: the copy's time is recorded, and the host's file is sent over it
        // where the times differ, so that the next start's listing matches. A removal on its way
        // takes the container's version from the copy, which then holds nothing agreed: the host's
        // file goes to it after the removal, as after a restore.
        discard_file(incoming);
        record_written_back(target, reported, facts.on_the_way);
        if (facts.on_the_way == OnTheWay::removal) note_taken_by_removal(flight_, put.path, reported);
        ask_recheck(target);
        return std::nullopt;
      case WriteBack::conflict: {
        // The container's version may lie beside already: reported again (a move of it, then the
        // copy's report of it at the name the move left), it is kept once.
        if (lies_beside(incoming, name)) {
          discard_file(incoming);
        } else {
          auto beside = place_beside();
          if (!beside && raced(beside.error())) {
            discard_file(incoming);
            fetch_moved(target, target);
            return std::nullopt;
          }
          if (!beside) return beside.error();
          note_conflict(join(folder_of(target), *beside), now);
        }
        // The copy holds the container's version at the path: so recorded, the host's own is sent
        // over it, wherever a move the host made meanwhile takes the path. Saved within one tick of
        // the clock at the same size, the host's file holds the record's size and time: it counts
        // as written, so that it is still told from the container's. A removal on its way takes
        // the container's version from the copy: the host's goes to it as new. Noted among what
        // that removal takes, the container's version is agreed where the copy keeps it, if the
        // copy refuses the removal. The host's file counts as written then too, though the removal
        // took the record for now: the refusal puts the container's back, of the host's size and
        // time, and the host's own would pass for it.
        record_written_back(target, reported, facts.on_the_way);
        if (facts.on_the_way == OnTheWay::removal) note_taken_by_removal(flight_, put.path, reported);
        if (facts.host && same_entry(*facts.host, reported)) host_written_.insert(target);
        ask_recheck(target);
        return std::nullopt;
      }
      default: {
        auto placed = place_file(incoming, put.mtime_ns, name, facts.host);
        if (!placed && raced(placed.error())) {
          if (auto again = begun_again(); !again) return again.error();
          else if (*again) continue;
          // The host took the name or the folder from under the receipt: the copy is asked for
          // the file again, and its answer decided on afresh.
          discard_file(incoming);
          fetch_moved(target, target);
          return std::nullopt;
        }
        if (!placed) return placed.error();
        if (!*placed) continue;
        own_moves_.insert({join(folder_of(target), incoming_temp), target});
        if (step == WriteBack::restore) {
          // The mirror's removal on its way empties the copy there: the file is sent back after it.
          erase_subtree(records_, target);
          note_taken_by_removal(flight_, put.path, reported);
          ask_recheck(target);
        } else {
          records_[target] = Record{EntryKind::file, (*placed)->size, (*placed)->mtime_ns, {}};
        }
        return std::nullopt;
      }
    }
  }
}

bool Mirror::is_host_folder(int dir, const std::string& path) {
  auto folder = sync::open_beneath(host_, path, O_PATH | O_DIRECTORY);
  struct stat here, there;
  return folder && fstat(dir, &here) == 0 && fstat(folder->get(), &there) == 0 && here.st_dev == there.st_dev &&
         here.st_ino == there.st_ino;
}

void Mirror::apply_change(const sync::Frame& frame) {
  if (options_.before_write_back) {
    std::string path = std::visit([](const auto& f) -> std::string {
      if constexpr (requires { f.to; }) return f.to; else if constexpr (requires { f.path; }) return f.path; else return {};
    }, frame);
    options_.before_write_back(path);
  }
  std::lock_guard hold(lock_);
  sync::Frame moved = frame;
  std::visit([&](auto& f) {
    if constexpr (requires { f.to; }) f.from = carry_report(flight_, records_, f.from, false), f.to = carry_report(flight_, records_, f.to, true);
    else if constexpr (requires { f.path; }) f.path = carry_report(flight_, records_, f.path, !std::is_same_v<std::decay_t<decltype(f)>, sync::Remove>);
  }, moved);
  ReportMarks marks_at_to;
  std::visit([&](const auto& f) {
    if constexpr (requires { f.to; }) {
      note_report(flight_, f.from), marks_at_to = note_report(flight_, f.to, true);
      note_reported_since_listing(f.from, true), note_reported_since_listing(f.to, true);
    } else if constexpr (requires { f.path; }) {
      note_report(flight_, f.path);
      note_reported_since_listing(f.path, std::is_same_v<std::decay_t<decltype(f)>, sync::Remove>);
    }
  }, moved);
  apply_moved_change(moved, frame, marks_at_to);
  // However the host took the container's move, the copy made it before it applies the requests
  // on their way: the host's removals meet at its source what the container put there since.
  if (auto* rename = std::get_if<sync::Rename>(&frame)) forget_moved_from_removals(flight_, rename->from);
  if (flight_.requests.empty()) answered_.notify_all();
}

Result<std::string> Mirror::move_aside(const std::string& path, std::chrono::system_clock::time_point at) {
  auto located = sync::locate(host_, path);
  if (!located) return fail(with_context(fmt::format("reach {}", path), located.error()));
  if (options_.before_host_move) options_.before_host_move(path);
  // Under a name nothing holds; one the host takes meanwhile is passed over.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string aside = join(folder_of(path), free_conflict_name(located->dir, leaf(path), at));
    auto moved = move_entry(host_, path, aside, std::nullopt);
    if (!moved) return fail(with_context(fmt::format("keep {} beside", path), moved.error()));
    if (!*moved) continue;
    own_moves_.insert({path, aside});
    // What the records hold below the name is what the copy holds there (a folder the container
    // moved onto the host's file): the host's entry beside never held it, so the copy is asked
    // for it, which brings it to the name on the host instead of leaving it in the copy alone.
    for (const auto& [entry, record] : copy_subtree(records_, path))
      if (entry != path) ask_copy(entry);
    move_subtree(records_, path, aside);
    // The entry beside is the host's own new one: the copy has never held it under that name.
    erase_subtree(records_, aside);
    note_conflict(aside, at);
    ask_recheck(aside);
    return aside;
  }
  return fail(fmt::format("keep {} beside: every name is taken", path));
}

void Mirror::apply_moved_change(const sync::Frame& frame, const sync::Frame& as_reported, const ReportMarks& marks_at_to) {
  std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
    if constexpr (requires { f.id; }) return f.id; else return 0;
  }, frame);
  if (id != 0) settle_answer(flight_, records_, id, false);
  auto paths_of = [](const sync::Frame& of) {
    return std::visit([](const auto& f) -> std::vector<std::string> {
      if constexpr (requires { f.to; }) return {f.from, f.to}; else if constexpr (requires { f.path; }) return {f.path}; else return {};
    }, of);
  };
  std::vector<std::string> paths = paths_of(frame);
  for (const auto& path : paths) {
    // What the rules keep out of the copy is the host's alone: an agent that reports it is not
    // believed (a hostile one could place a repository's hooks).
    if (sync::is_ignored(rules_, path, std::holds_alternative<sync::Mkdir>(frame))) {
      status_.failed += 1;
      status_.writeback_error = long_text(ignored_failure(path));
      return;
    }
  }
  if (auto* rename = std::get_if<sync::Rename>(&frame)) return apply_rename(*rename, std::get<sync::Rename>(as_reported), marks_at_to);
  if (auto* chmod = std::get_if<sync::Chmod>(&frame)) {
    // An entry the host removed or replaced meanwhile is left to the host's own change, on its way.
    if (Status changed = change_mode(host_, chmod->path, chmod->mode); !changed && !raced(changed.error())) {
      status_.failed += 1;
      status_.writeback_error = long_text(changed.error());
    }
    return;
  }
  const std::string& path = paths[0];
  std::optional<Record> reported;
  if (std::holds_alternative<sync::Mkdir>(frame)) reported = Record{EntryKind::directory, 0, 0, {}};
  if (auto* link = std::get_if<sync::Symlink>(&frame)) reported = Record{EntryKind::symlink, 0, 0, link->target};
  PathFacts facts = facts_of(path, paths_of(as_reported)[0]);
  WriteBack step = decide_write_back(facts, reported);
  bool over_folder = facts.host && facts.host->kind == EntryKind::directory && (!reported || reported->kind != EntryKind::directory);
  if (step == WriteBack::apply && over_folder && !reported && options_.before_host_removal) options_.before_host_removal(path);
  // A folder the host holds goes only for what the container saw of it; what is left keeps the path.
  if (step == WriteBack::apply && over_folder && !clear_folder(path)) {
    if (reported) {
      step = WriteBack::conflict;
    } else {
      // What is left goes back to the copy. The mirror's writes on their way below land after the
      // removal and make the folders above them anew in the copy: so recorded, a host removal
      // there before the folder is decided again takes them from the copy too.
      record_writes_left_behind(path, requests_at_or_below(flight_, path));
      return;
    }
  }
  auto now = std::chrono::system_clock::now();
  // Made only while the name holds what the decision was based on (nothing, for a name beside). A
  // link the host changed meanwhile is asked for again, and decided on afresh.
  bool changed_meanwhile = false;
  auto make = [&](const std::string& at, const std::optional<Record>& expected) -> Status {
    if (auto* mkdir = std::get_if<sync::Mkdir>(&frame)) return make_folder(host_, at, mkdir->mode, expected);
    auto made = make_link(host_, at, std::get<sync::Symlink>(frame).target, expected);
    if (!made) return fail(made.error());
    changed_meanwhile = !*made;
    return {};
  };
  // The folders above it first: a host change met there is handled as one met by the step.
  Status applied = reported ? make_way(path) : Status();
  if (applied) {
    switch (step) {
      case WriteBack::agree:
        if (reported) {
          records_[path] = *reported;
          if (reported->kind == EntryKind::directory) ask_recheck(path);
        } else {
          // The mirror's writes on their way below land after the removal and make the folders
          // anew in the copy: recorded, they go again with what the host no longer holds.
          erase_subtree(records_, path);
          record_writes_left_behind(path, requests_at_or_below(flight_, path));
        }
        break;
      case WriteBack::host_newer:
        ask_recheck(path);
        break;
      case WriteBack::keep_host:
        // The host keeps an entry it changed since it was last sent: the copy gets it back. Its
        // records go, as the copy no longer holds it, so that it is sent back wherever a move the
        // host made meanwhile takes it; what its writes on their way below put there, as above.
        erase_subtree(records_, path);
        if (!reported) record_writes_left_behind(path, requests_at_or_below(flight_, path));
        ask_recheck(path);
        break;
      case WriteBack::host_aside: {
        // The host's entry gone or changed meanwhile is decided again, as below.
        auto aside = move_aside(path, now);
        applied = aside ? make(path, std::nullopt) : Status(fail(aside.error()));
        if (applied) record_written_back(path, *reported, facts.on_the_way);
        if (applied && facts.on_the_way == OnTheWay::removal) ask_recheck(path);
        break;
      }
      case WriteBack::conflict: {
        // The container's link lands beside the host's entry, which keeps the path.
        auto at = sync::locate(host_, path);
        std::string copy = at ? join(folder_of(path), free_conflict_name(at->dir, leaf(path), now)) : path;
        applied = at ? make(copy, std::nullopt) : Status(fail(at.error()));
        if (applied) {
          note_conflict(copy, now);
          record_written_back(path, *reported, facts.on_the_way);
          ask_recheck(path);
        }
        break;
      }
      case WriteBack::restore:
        applied = make(path, facts.host);
        if (applied) {
          erase_subtree(records_, path);
          note_taken_by_removal(flight_, paths_of(as_reported)[0], *reported);
          ask_recheck(path);
        }
        break;
      case WriteBack::apply:
        if (!reported && facts.host && facts.host->kind != EntryKind::directory) {
          if (options_.before_host_removal) options_.before_host_removal(path);
          auto removed = remove_expected(host_, path, *facts.host);
          applied = removed ? Status() : Status(fail(removed.error()));
          if (removed) erase_subtree(records_, path);
          // The host's writes on their way below, sent while it held a folder there, land after the
          // removal and make the folder anew in the copy: recorded, they go again with what the
          // host no longer holds.
          bool left_behind = removed && !record_writes_left_behind(path, requests_at_or_below(flight_, path)).empty();
          // The host's change meanwhile goes back to the copy, as does what it no longer holds.
          if (removed && (!*removed || left_behind)) ask_recheck(path);
        } else if (!reported) {
          // The host's folder went as it was cleared above: anything at the name now the host made
          // since, a creation that beats the removal, sent in its turn. Its writes on their way
          // below land after the removal all the same, and make the folder anew in the copy, where
          // the host moved or removed the folder in the instant before the clearing found it gone:
          // recorded, they go again with what the host no longer holds.
          erase_subtree(records_, path);
          if (!record_writes_left_behind(path, requests_at_or_below(flight_, path)).empty()) ask_recheck(path);
        } else {
          applied = make(path, facts.host);
          if (applied) records_[path] = *reported;
        }
        break;
    }
  }
  if (applied && changed_meanwhile) {
    erase_subtree(records_, path);
    fetch_moved(path, path);
    return;
  }
  if (!applied && raced(applied.error())) {
    // The host changed the name in the instant since the look: the container's version is asked
    // for again and decided afresh. So is its removal: the record still holds the entry, which the
    // copy no longer does, and a host move of a folder above, read meanwhile, would carry that
    // record to the new name. The copy's answer goes through that move, and the removal reaches
    // the host's entry where the move put it.
    if (reported) fetch_moved(path, path);
    else ask_copy(path);
    return;
  }
  if (!applied) {
    status_.failed += 1;
    status_.writeback_error = long_text(applied.error());
  }
}

void Mirror::fetch_moved(const std::string& path, const std::string& agreed_from, const std::optional<std::string>& reported_from) {
  // What the copy held below the old name: the records, and what the host's removals and moves on
  // their way took out of them, which the container may have moved before the copy applied them.
  std::set<std::string> held;
  for (const auto& [entry, record] : copy_subtree(records_, agreed_from)) held.insert(entry);
  for (auto& entry : taken_on_the_way(flight_, agreed_from)) held.insert(std::move(entry));
  // A host move on its way carried the report to `agreed_from`, and the copy refuses it, whose
  // source the container took: the records there may be another entry's since (the container's
  // own moved onto that name), while what the host's move took from the source tells what the
  // container moved.
  if (reported_from && *reported_from != agreed_from)
    for (const auto& entry : taken_on_the_way(flight_, *reported_from))
      held.insert(agreed_from + entry.substr(reported_from->size()));
  ask_copy(path);
  for (const auto& entry : held)
    if (entry != agreed_from) ask_copy(path + entry.substr(agreed_from.size()));
}

void Mirror::ask_copy(const std::string& path) {
  std::uint64_t id = next_id_++;
  add_request(flight_, id, {Request::fetch, {path}});
  fetches_.push_back(sync::Fetch{id, path});
  if (options_.after_copy_asked) options_.after_copy_asked(path);
  // The sender sends it, whether it waits in its watch loop or for the answers of a drain.
  answered_.notify_all();
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

std::vector<std::string> Mirror::record_writes_left_behind(const std::string& from, const std::vector<const Request*>& crossed) {
  std::vector<std::string> left;
  for (const Request* request : crossed) {
    if (request->kind != Request::write || !request->sent) continue;
    // Or where it lands: a host move sent after it takes it along in the copy, where it made its
    // folders anew.
    std::string path = request->paths[0];
    if (!(path == from || path.starts_with(from + "/"))) path = landed_path(flight_, *request);
    if (!(path == from || path.starts_with(from + "/"))) continue;
    // Only a write that needs nothing at its path lands there: one based on the entry it replaces
    // finds nothing and is refused, and its answer decides again.
    if (request->based) continue;
    // Nor one a host move took along after the container's report at its path came through that
    // move: the copy held its own file there as the write came, refuses it, and moves its own to
    // where the records hold the report's. Recorded as the write's, the host's file would pass for
    // agreed there, and the copy's version would be written over it.
    if (path != request->paths[0] && carried_through_move(flight_, path)) continue;
    left.push_back(path);
    // What a removal or a move of the host's sent since takes from there again is not recorded
    // there: the copy holds it only until that request is applied.
    for (std::string at = path; at.size() >= from.size() && !at.empty(); at = folder_of(at)) {
      if (taken_after(flight_, *request, at)) continue;
      if (at == path) records_[at] = *request->sent;
      else records_.emplace(at, Record{EntryKind::directory, 0, 0, {}});
      count_on_landing(flight_, *request, at);
    }
  }
  return left;
}

void Mirror::erase_but_moves_landing(const std::string& from) {
  std::vector<std::pair<std::string, Record>> kept;
  std::vector<std::pair<std::string, const Request*>> moves;
  for (const auto& [landing, ids] : landings_on_the_way(flight_)) {
    if (landing != from && !landing.starts_with(from + "/")) continue;
    for (std::uint64_t id : ids) {
      const Request& request = flight_.requests.at(id);
      // A move the copy is known to refuse puts nothing there.
      if (request.kind != Request::rename || request.refused || !request.held_below.empty()) continue;
      for (auto& record : copy_subtree(records_, landing)) kept.push_back(std::move(record));
      moves.emplace_back(landing, &request);
      break;
    }
  }
  erase_subtree(records_, from);
  for (auto& [path, record] : kept) records_.insert_or_assign(path, std::move(record));
  for (const auto& [landing, request] : moves) {
    for (std::string folder = folder_of(landing); !folder.empty() && folder.size() >= from.size(); folder = folder_of(folder)) {
      records_.emplace(folder, Record{EntryKind::directory, 0, 0, {}});
      count_on_landing(flight_, *request, folder);
    }
  }
}

void Mirror::record_folders_made_for_moves(const std::string& from) {
  for (const auto& [landing, ids] : landings_on_the_way(flight_)) {
    if (!landing.starts_with(from + "/")) continue;
    for (std::uint64_t id : ids) {
      const Request& request = flight_.requests.at(id);
      // A move the copy is known to refuse makes no folder for its destination.
      if (request.kind != Request::rename || request.refused || !request.held_below.empty()) continue;
      for (std::string folder = folder_of(landing); folder.size() >= from.size(); folder = folder_of(folder)) {
        if (taken_after(flight_, request, folder)) continue;
        records_.emplace(folder, Record{EntryKind::directory, 0, 0, {}});
        count_on_landing(flight_, request, folder);
      }
    }
  }
}

void Mirror::record_removals_carried(const std::string& from, const std::string& to, const std::vector<const Request*>& crossed) {
  for (const Request* request : crossed) {
    if (request->kind != Request::remove) continue;
    for (const auto& [path, record] : request->before)
      if (path == from || path.starts_with(from + "/")) records_[to + path.substr(from.size())] = record;
  }
}

void Mirror::record_taken_before_move(const std::string& reported_from, const std::string& to) {
  for (const auto& [path, record] : taken_before_move(flight_, reported_from)) records_[to + path.substr(reported_from.size())] = record;
}

void Mirror::move_records_beside_host_writes(const std::string& from, const std::string& to) {
  // What a host move on its way onto `to` itself carries never reaches the copy, whose name the
  // container's folder holds.
  std::vector<std::pair<std::string, Record>> written;
  if (!moves_on_the_way(flight_).contains(to))
    for (auto& entry : copy_subtree(records_, to))
      if (entry.first != to) written.push_back(std::move(entry));
  move_subtree(records_, from, to);
  // The requests that put each entry there: a write landing at it, a move landing at it or above it.
  auto landings = landings_on_the_way(flight_);
  for (auto& [path, record] : written) {
    auto folder = records_.find(folder_of(path));
    if (folder == records_.end() || folder->second.kind != EntryKind::directory) continue;
    if (!records_.emplace(path, std::move(record)).second) continue;
    for (std::string at = path; at.size() > to.size(); at = folder_of(at)) {
      if (auto landed = landings.find(at); landed != landings.end())
        for (std::uint64_t id : landed->second)
          if (Request& request = flight_.requests.at(id); at == path || request.kind == Request::rename) request.landing.insert(path);
    }
  }
}

void Mirror::record_written_back(const std::string& path, const Record& reported, OnTheWay on_the_way) {
  if (on_the_way != OnTheWay::removal) {
    records_[path] = reported;
    note_recorded_report(flight_, path);
    return;
  }
  // The removal takes the container's version from the copy, which then holds nothing agreed there
  // but what the host's writes sent after it put below the path: they land after it, as recorded,
  // so that the host's later changes there (its removal of a folder it made) reach the copy.
  std::vector<std::pair<std::string, Record>> landing;
  for (const auto& below : writes_landing_below(flight_, path))
    if (auto record = records_.find(below); record != records_.end()) landing.push_back(*record);
  erase_subtree(records_, path);
  records_.insert(landing.begin(), landing.end());
}

void Mirror::resync_after_crossing(const std::string& from, const std::string& to, const std::vector<const Request*>& crossed) {
  // The mirror's requests on their way below either name were made before the container's move
  // and land where their paths say: a write below the old name makes that folder again in the
  // copy, as does a move into it; a removal or a move there finds nothing. What the records tell of
  // the entries those requests touched no longer holds, under either name, so those are asked for,
  // entry by entry, and the host's side is sent again. The rest of what the move carried stands as
  // recorded: it is what the copy holds, and a later change of the container's there (a build
  // removing its output) is decided on it.
  std::set<std::string> touched, asked;
  auto under_both_names = [&](std::set<std::string>& into, const std::string& path) {
    into.insert(path);
    if (path == from || path.starts_with(from + "/")) into.insert(to + path.substr(from.size()));
  };
  for (const Request* request : crossed) {
    // A write's name as sent and where it lands: a host move sent after it takes it along.
    std::vector<std::string> names = request->paths;
    if (request->kind == Request::write) names.push_back(landed_path(flight_, *request));
    for (const auto& path : names) under_both_names(touched, path);
    // What lay below a request's names, under each of its names: a move on its way may have taken
    // it from one to the other, or not.
    for (const auto& [entry, record] : request->before) {
      for (const auto& name : request->paths) {
        if (entry != name && !entry.starts_with(name + "/")) continue;
        for (const auto& other : names) under_both_names(asked, other + entry.substr(name.size()));
      }
    }
    // So does what a Rename carried of the container's reports since it was sent: the copy met
    // them at its source first, and the Rename takes them to its destination there, or, refused
    // (its source gone with the container's move), leaves them at the source.
    if (request->kind == Request::rename) {
      const std::string& source = request->paths[0];
      const std::string& destination = request->paths[1];
      for (const auto& carried : request->carried) {
        under_both_names(asked, carried);
        if (carried == destination || carried.starts_with(destination + "/"))
          under_both_names(asked, source + carried.substr(destination.size()));
      }
    }
  }
  for (const auto& path : touched) {
    asked.insert(path);
    for (const auto& [entry, record] : copy_subtree(records_, path)) asked.insert(entry);
  }
  for (const auto& path : touched) erase_subtree(records_, path);
  for (const auto& path : asked) records_.erase(path);
  erase_subtree(records_, from);
  for (const auto& path : record_writes_left_behind(from, crossed)) asked.erase(path);
  record_folders_made_for_moves(from);
  record_removals_carried(from, to, crossed);
  for (const auto& path : asked)
    if (sync::is_valid_path(path)) ask_copy(path);
  ask_recheck(from);
  ask_recheck(to);
}

void Mirror::apply_rename(const sync::Rename& rename, const sync::Rename& as_reported, const ReportMarks& marks_at_to) {
  const std::string& from = rename.from;
  const std::string& to = rename.to;
  auto now = std::chrono::system_clock::now();
  // The host's own move on its way takes the entry where the container's took it: both sides made
  // the same move, and the host already holds its outcome. Taken for a move onto the host's entry,
  // it would remove that entry. The copy refuses the host's move, whose source the container took,
  // and the entry is compared again at its name. The host's removals and moves out sent before its move
  // reach the copy at the name the container moved from and find nothing there: what they took lies
  // at the new name in the copy, recorded so as the container's move put it there (the refusal of the
  // host's move leaves that record), and goes from there as well. Not what a host request on its
  // way before a removal put at its path (a move the copy refuses, its source taken too): the copy
  // may never have held it.
  if (from == to) {
    const std::string& source = as_reported.from;
    if (source != from)
      for (const Request* taking : taking_before_move(flight_, source))
        for (const auto& [path, record] : taking->before) {
          const std::string& taken = taking->paths[0];
          if ((path != taken && !path.starts_with(taken + "/")) || set_before(flight_, *taking, path)) continue;
          std::string moved = to + path.substr(source.size());
          records_[moved] = record;
          note_report(flight_, moved);
        }
    ask_recheck(to);
    return;
  }
  // The copy answers the mirror's questions on their way below the old name only after this move:
  // what they ask for lies below the new name by then, and is asked for there too.
  for (const auto& asked : asked_at_or_below(flight_, from)) ask_copy(to + asked.substr(from.size()));
  // Decided on what the host holds now, and moved only while the host still holds that: a host
  // change in between (the source moved or removed, the destination taken) decides again. A host
  // that keeps changing the names leaves it to the copy's answer.
  for (int attempt = 0;; ++attempt) {
    PathFacts source = facts_of(from, as_reported.from);
    std::optional<Record> moving = source.agreed;
    // A move into a folder the host has since moved below the source would put the source inside
    // itself (the host's `mv b a/f` against the container's `mv a b/f`).
    bool into_itself = to.starts_with(from + "/");
    bool movable = attempt < 3 && moving && source.host && !into_itself && decide_write_back(source, std::nullopt) == WriteBack::apply;
    if (!movable) {
      // The host changed or removed what the container moved, or never held it, or cannot move it
      // there: the host keeps its own at the old name, and what the copy holds at the new one is
      // asked for, entry by entry.
      // The host's writes and moves on their way below land there in the copy, as after a removal.
      // The report set no record at the new name: a host request refused there puts back what stood
      // before it, as where no report came.
      withdraw_report(flight_, to, marks_at_to);
      fetch_moved(to, from, as_reported.from);
      erase_but_moves_landing(from);
      record_writes_left_behind(from, requests_at_or_below(flight_, from));
      ask_recheck(from);
      return;
    }
    auto give_up = [&](const Error& error) {
      status_.failed += 1;
      status_.writeback_error = long_text(error);
      fetch_moved(to, from);
    };
    if (Status way = make_way(to); !way) {
      if (raced(way.error())) continue;
      return give_up(way.error());
    }
    PathFacts target = facts_of(to, as_reported.to);
    WriteBack step = WriteBack::apply;
    std::optional<Record> replaced;  // the host's entry the move takes the place of
    // A file of the same bytes at the destination is the container's own, found there first (the
    // copy reports a file its move put in a folder being listed, then the move).
    bool same = target.host && target.host->kind == EntryKind::file && moving->kind == EntryKind::file &&
                target.host->size == moving->size && same_files(host_, from, to);
    WriteBack over = target.host ? decide_write_back(target, moving, same) : WriteBack::apply;
    // Agreement with other bytes: the container moved there the version agreed at the destination,
    // which the host's removal on its way takes from the copy, and the host has changed its entry
    // there since. That entry is the newer one, and the move must not replace it.
    if (over == WriteBack::agree && !same && host_changed(to)) over = WriteBack::host_newer;
    if (over == WriteBack::host_newer && moving->kind != EntryKind::directory) {
      // What the container moved is the version recorded at the destination already: see below.
      step = WriteBack::host_newer;
    } else if (target.host && target.host->kind == EntryKind::directory) {
      // A folder at the destination goes only for what the container saw of it: one holding more
      // keeps the path, and the container's entry lands beside it.
      step = clear_folder(to) ? WriteBack::apply : WriteBack::conflict;
    } else if (target.host) {
      step = same || over == WriteBack::apply || over == WriteBack::agree ? WriteBack::apply : WriteBack::conflict;
      if (step == WriteBack::apply) replaced = target.host;
    }
    // The same, told by the bytes where the records no longer tell it (a host request on its way
    // has set them at the destination since): the container's file lies beside it already.
    if (step == WriteBack::conflict && moving->kind == EntryKind::file && lies_beside(host_, from, to)) step = WriteBack::host_newer;
    // So where the host's entry that kept the name is gone since (moved or removed): the container's
    // file, reported at the name first and kept beside that entry, is what the records hold there,
    // and its bytes lie beside. Moved to the name now, it would stand there and beside at once; the
    // host's change at the name goes to the copy instead.
    if (!target.host && moving->kind == EntryKind::file && target.agreed && same_entry(*target.agreed, *moving) &&
        lies_beside(host_, from, to))
      step = WriteBack::host_newer;
    if (options_.before_host_move) options_.before_host_move(from);
    if (step == WriteBack::host_newer) {
      // The container moved onto the name the version recorded there already (reported there first,
      // found in a folder being listed, and kept beside the host's newer file or folder): the host's
      // entry keeps the name, and the move only takes the old one away.
      auto removed = remove_expected(host_, from, *source.host);
      if (!removed && !raced(removed.error())) return give_up(removed.error());
      if (!removed || !*removed) continue;
      erase_subtree(records_, from);
      ask_recheck(to);
      return;
    }
    // The container moved its version over an entry the host changed: the host keeps its entry and
    // the container's lands beside it.
    std::string landed = to;
    Result<bool> moved = true;
    if (step == WriteBack::conflict) {
      auto at = sync::locate(host_, to);
      if (at) landed = join(folder_of(to), free_conflict_name(at->dir, leaf(to), now));
      moved = at ? move_entry(host_, from, landed, std::nullopt) : Result<bool>(fail(at.error()));
    } else {
      moved = move_entry(host_, from, to, replaced);
    }
    if (!moved && !raced(moved.error())) return give_up(moved.error());
    if (!moved || !*moved) continue;
    own_moves_.insert({from, landed});
    for (const auto& path : return_carried(flight_, records_, to, as_reported.to, from)) ask_copy(path);
    // The container's entry takes the records at and below `to` (the copy holds it there): those
    // that clearing the host's folder there kept, counting on the host's requests on their way
    // landing, are replaced by the report's, and a refusal of those requests takes none of them back.
    note_report(flight_, to, true);
    if (step == WriteBack::conflict) {
      note_conflict(landed, now);
      auto crossed = requests_at_or_below(flight_, from);
      if (target.on_the_way == OnTheWay::removal) {
        // The host's removal on its way takes the container's version from the copy: nothing is
        // agreed at `to`, and the host's entry there goes to the copy as new. What the move put
        // there is noted among what the removal takes: refused, it leaves the container's entries
        // in the copy, agreed there, as no report names them again.
        for (const auto& [entry, record] : copy_subtree(records_, from))
          note_taken_by_removal(flight_, as_reported.to + entry.substr(from.size()), record);
        // So is what the host's removals sent before the move took from below the source: they find
        // nothing at the old name, the move having taken it to the new one, where the copy keeps it
        // once it refuses the removal there too. Left out, the host would never remove it there.
        const std::string& source = as_reported.from;
        for (const Request* taking : taking_before_move(flight_, source)) {
          if (taking->kind != Request::remove) continue;
          for (const auto& [path, record] : taking->before) {
            const std::string& taken = taking->paths[0];
            if ((path != taken && !path.starts_with(taken + "/")) || set_before(flight_, *taking, path)) continue;
            note_taken_by_removal(flight_, as_reported.to + path.substr(source.size()), record);
          }
        }
        erase_subtree(records_, from);
        erase_subtree(records_, to);
        if (!record_writes_left_behind(from, crossed).empty()) ask_recheck(from);
      } else {
        // The copy holds the container's version at `to`, and in a folder what the host wrote into it.
        if (moving->kind == EntryKind::directory) move_records_beside_host_writes(from, to);
        else move_subtree(records_, from, to);
        note_refused_moves(flight_, records_, to, as_reported.to);
        // The host's file at `to` may hold the very size and time of what the container moved there.
        if (target.host && same_entry(*target.host, *moving)) note_host_write(to);
        // The mirror's requests on their way below the old name find there what the container's
        // move took along, as after any move of the container's.
        if (!crossed.empty()) resync_after_crossing(from, to, crossed);
        if (as_reported.from != from) record_taken_before_move(as_reported.from, to);
      }
      ask_recheck(to);
      ask_recheck(landed);
      return;
    }
    auto crossed = requests_at_or_below(flight_, from);
    for (const Request* request : requests_at_or_below(flight_, to)) crossed.push_back(request);
    move_subtree(records_, from, to);
    // So do the marks of host files written since they were last sent: one saved within a tick of
    // the clock at the recorded size and time is told from the record by its mark alone: without
    // it at the new name, the host's file there would pass for the copy's.
    move_subtree(host_written_, from, to);
    note_refused_moves(flight_, records_, to, as_reported.to);
    // Host edits below a moved folder not yet sent are sent under the new path.
    for (auto it = records_.lower_bound(to + "/"); it != records_.end() && it->first.starts_with(to + "/"); ++it) {
      if (host_changed(it->first)) rechecks_.insert(it->first);
    }
    ask_recheck(to);
    if (!crossed.empty()) resync_after_crossing(from, to, crossed);
    if (as_reported.from != from) record_taken_before_move(as_reported.from, to);
    return;
  }
}

}  // namespace pemrow::standin
