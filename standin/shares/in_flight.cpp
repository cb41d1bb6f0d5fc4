#include "standin/shares/in_flight.h"

#include <algorithm>

#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

bool at_or_below(const std::string& path, const std::string& folder) {
  return folder.empty() || path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// A Rename the copy applies, so that it carries what the copy reports at its source.
bool carries(const Request& request) {
  return request.kind == Request::rename && !request.refused && request.held_below.empty();
}

// The Renames on their way that carry a report made at `path` along, as `after_renames` meets them.
std::set<std::uint64_t> carrying(const InFlight& in_flight, std::string path) {
  std::set<std::uint64_t> ids;
  for (const auto& [id, request] : in_flight.requests) {
    if (!carries(request) || !at_or_below(path, request.paths[0])) continue;
    path = request.paths[1] + path.substr(request.paths[0].size());
    ids.insert(id);
  }
  return ids;
}

// The request sets the records at `path`: a write of the path itself, or a removal or a move of it
// or of a folder above it (a folder made above it tells nothing of the path).
bool sets(const Request& request, const std::string& path) {
  return request.kind != Request::fetch && std::any_of(request.paths.begin(), request.paths.end(), [&](const std::string& p) {
           return p == path || (request.kind != Request::write && at_or_below(path, p));
         });
}

// A request sent since has set the records at `path`.
bool set_since(const InFlight& in_flight, const std::string& path) {
  return std::any_of(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) { return sets(entry.second, path); });
}

// A request sent after request `id` sets the records at `path`.
bool set_after(const InFlight& in_flight, std::uint64_t id, const std::string& path) {
  return std::any_of(in_flight.requests.upper_bound(id), in_flight.requests.end(),
                     [&](const auto& entry) { return sets(entry.second, path); });
}

// What the first request sent after request `id` to set the records at `path` found there (a
// removal or a move of it or of a folder above it takes the record away), as its latest word on
// the entry: a report noted since it was sent is newer than the records it took. None where that
// request recorded nothing there, or where a report there since tells of the entry's removal (one
// that tells of an entry the request takes from the copy is noted among its taken reports).
std::optional<EntryRecord> taken_since(const InFlight& in_flight, std::uint64_t id, const std::string& path) {
  for (auto it = in_flight.requests.upper_bound(id); it != in_flight.requests.end(); ++it) {
    if (!sets(it->second, path)) continue;
    if (it->second.reported.contains(path) && !it->second.taken_reports.contains(path)) return std::nullopt;
    const auto& before = it->second.before;
    auto at = std::find_if(before.rbegin(), before.rend(), [&](const auto& entry) { return entry.first == path; });
    if (at == before.rend()) return std::nullopt;
    return at->second;
  }
  return std::nullopt;
}

// Where the Renames sent after request `id` carry `path`, where no other request sent since sets
// it: the copy holds there what it held at `path` once they are applied.
std::optional<std::string> carried_since(const InFlight& in_flight, std::uint64_t id, std::string path) {
  bool moved = false;
  for (auto it = in_flight.requests.upper_bound(id); it != in_flight.requests.end(); ++it) {
    const Request& later = it->second;
    if (later.kind == Request::fetch) continue;
    if (later.kind == Request::rename && at_or_below(path, later.paths[0])) {
      path = later.paths[1] + path.substr(later.paths[0].size());
      moved = true;
      continue;
    }
    if (sets(later, path)) return std::nullopt;
  }
  if (!moved) return std::nullopt;
  return path;
}

// A folder that a write on its way counts on stands: that write makes it as it lands.
bool counted_on(const InFlight& in_flight, const std::string& path) {
  return std::any_of(in_flight.requests.begin(), in_flight.requests.end(),
                     [&](const auto& entry) { return entry.second.landing.contains(path); });
}

// A request at `path` landed: the failures counted there start over. A retry still due comes all
// the same: the failure put back the records of what the copy holds below the path, which a
// request of the path itself (or one on its way before that answer) does not decide.
void settle_retry(InFlight& in_flight, const std::string& path) {
  auto retry = in_flight.retries.find(path);
  if (retry == in_flight.retries.end()) return;
  if (retry->second.due == std::chrono::steady_clock::time_point::max()) in_flight.retries.erase(retry);
  else retry->second.failures = 0;
}

// The record at `landed` was set counting on the host's Renames sent after request `id` carrying
// what the copy holds at `path` there: one refused leaves that at its source in the copy, and the
// record goes with its refusal, whatever the requests before it did.
void count_on_carriers(InFlight& in_flight, std::uint64_t id, std::string path, const std::string& landed) {
  for (auto it = in_flight.requests.upper_bound(id); it != in_flight.requests.end(); ++it) {
    Request& move = it->second;
    if (move.kind != Request::rename || !at_or_below(path, move.paths[0])) continue;
    path = move.paths[1] + path.substr(move.paths[0].size());
    if (at_or_below(landed, landed_after(in_flight, it->first, move.paths[1]))) move.landing.insert(landed);
  }
}

// The records a request was based on, one for each path: where a path was noted again since (a
// container's report the removal was noted to take, or records a refused request before it handed
// on), the later note is the latest word on what the copy holds there, and the earlier one goes.
std::vector<std::pair<std::string, EntryRecord>> latest_per_path(std::vector<std::pair<std::string, EntryRecord>> before) {
  std::set<std::string> seen;
  std::vector<std::pair<std::string, EntryRecord>> latest;
  for (auto it = before.rbegin(); it != before.rend(); ++it)
    if (seen.insert(it->first).second) latest.push_back(std::move(*it));
  std::reverse(latest.begin(), latest.end());
  return latest;
}

// A write on its way sent before request `id` lands at or below `path` (where the copy holds it
// once the Renames between them are applied).
bool written_before(const InFlight& in_flight, std::uint64_t id, const std::string& path) {
  for (auto it = in_flight.requests.begin(); it != in_flight.requests.end() && it->first < id; ++it) {
    if (it->second.kind != Request::write) continue;
    std::string landed = it->second.paths[0];
    for (auto later = std::next(it); later != in_flight.requests.end() && later->first < id; ++later) {
      const Request& move = later->second;
      if (move.kind == Request::rename && at_or_below(landed, move.paths[0])) landed = move.paths[1] + landed.substr(move.paths[0].size());
    }
    if (at_or_below(landed, path)) return true;
  }
  return false;
}

}  // namespace

void add_request(InFlight& in_flight, std::uint64_t id, Request request) {
  if (request.kind != Request::fetch)
    for (const auto& path : request.paths) in_flight.paths.insert(path);
  in_flight.requests.insert_or_assign(id, std::move(request));
}

bool busy(const InFlight& in_flight, const std::string& path) { return in_flight.paths.contains(path); }

bool carried_through_move(const InFlight& in_flight, const std::string& path) {
  return std::any_of(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) {
    const Request& request = entry.second;
    return request.kind == Request::rename && request.carried.contains(path) && !request.carried_gone.contains(path);
  });
}

OnTheWay on_the_way(const InFlight& in_flight, std::string path, bool reported) {
  OnTheWay found = OnTheWay::nothing;
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::remove && at_or_below(path, request.paths[0])) return OnTheWay::removal;
    if (request.kind == Request::write && request.paths[0] == path) found = OnTheWay::write;
    if (request.kind != Request::rename) continue;
    const std::string& from = request.paths[0];
    if (reported && carries(request) && at_or_below(path, from)) path = request.paths[1] + path.substr(from.size());
    else if (request.paths[1] == path) found = OnTheWay::write;
  }
  return found;
}

namespace {

// The removal on its way that takes the entry at `path` from the copy, in the order the agent
// applies the requests, and the entry's path there; `carried`: the entry is a report's, which the
// Renames before that removal carry along.
std::optional<std::pair<std::uint64_t, std::string>> removal_taking(const InFlight& in_flight, std::string path, bool carried) {
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::remove && at_or_below(path, request.paths[0])) return std::pair{id, std::move(path)};
    if (carried && carries(request) && at_or_below(path, request.paths[0])) path = request.paths[1] + path.substr(request.paths[0].size());
  }
  return std::nullopt;
}

// The container's report at `path` that the removal on its way taking `path` was noted to take
// (see note_taken_by_removal): none where it was noted to take none there.
std::optional<EntryRecord> taken_report(const InFlight& in_flight, const std::string& path) {
  auto taking = removal_taking(in_flight, path, false);
  if (!taking) return std::nullopt;
  const Request& removal = in_flight.requests.at(taking->first);
  if (!removal.taken_reports.contains(taking->second)) return std::nullopt;
  auto at = std::find_if(removal.before.rbegin(), removal.before.rend(), [&](const auto& entry) { return entry.first == taking->second; });
  if (at == removal.before.rend()) return std::nullopt;
  return at->second;
}

}  // namespace

std::optional<EntryRecord> removed_record(const InFlight& in_flight, std::string path, bool reported) {
  auto taking = removal_taking(in_flight, std::move(path), reported);
  if (!taking) return std::nullopt;
  const auto& before = in_flight.requests.at(taking->first).before;
  // A report noted since is the latest word on what the removal takes.
  auto at = std::find_if(before.rbegin(), before.rend(), [&](const auto& entry) { return entry.first == taking->second; });
  if (at == before.rend()) return std::nullopt;
  return at->second;
}

std::optional<std::optional<EntryRecord>> held_before_writes(const InFlight& in_flight, const std::string& path,
                                                             const std::optional<EntryRecord>& recorded) {
  const Request* first = nullptr;
  const Request* last = nullptr;
  const Request* removal = nullptr;  // the first removal of the path, or of a folder above it, after the writes
  for (const auto& [id, request] : in_flight.requests) {
    bool touches = std::any_of(request.paths.begin(), request.paths.end(),
                               [&](const std::string& at) { return at_or_below(path, at) || at_or_below(at, path); });
    if (request.kind == Request::fetch || !touches) continue;
    if (request.reported.contains(path)) return std::nullopt;
    if (request.kind == Request::remove && first && at_or_below(path, request.paths[0])) {
      if (!removal) removal = &request;
      continue;
    }
    if (request.kind != Request::write || request.paths[0] != path || removal) return std::nullopt;
    if (!first) first = &request;
    last = &request;
  }
  if (!last || !last->sent) return std::nullopt;
  // The records there are those of the last write, or, once a removal sent after it took them,
  // what that removal was based on.
  std::optional<EntryRecord> standing = recorded;
  if (removal) {
    auto taken = std::find_if(removal->before.begin(), removal->before.end(), [&](const auto& entry) { return entry.first == path; });
    standing = taken == removal->before.end() ? std::nullopt : std::optional(taken->second);
  }
  if (!standing || !same_entry(*last->sent, *standing)) return std::nullopt;
  auto at = std::find_if(first->before.begin(), first->before.end(), [&](const auto& entry) { return entry.first == path; });
  if (at == first->before.end()) return std::optional<EntryRecord>();
  return at->second;
}

std::set<std::string> touched_on_the_way(const InFlight& in_flight) {
  std::set<std::string> touched;
  for (auto it = in_flight.requests.begin(); it != in_flight.requests.end(); ++it) {
    if (it->second.kind == Request::fetch) continue;
    for (std::string path : it->second.paths) {
      touched.insert(path);
      for (auto later = std::next(it); later != in_flight.requests.end(); ++later) {
        if (later->second.kind != Request::rename) continue;
        const std::string& from = later->second.paths[0];
        if (at_or_below(path, from)) path = later->second.paths[1] + path.substr(from.size());
      }
      touched.insert(std::move(path));
    }
  }
  return touched;
}

std::set<std::string> moves_on_the_way(const InFlight& in_flight) {
  std::set<std::string> destinations;
  for (const auto& [id, request] : in_flight.requests)
    if (request.kind == Request::rename) destinations.insert(landed_after(in_flight, id, request.paths[1]));
  return destinations;
}

std::string landed_after(const InFlight& in_flight, std::uint64_t id, std::string path) {
  for (auto it = in_flight.requests.upper_bound(id); it != in_flight.requests.end(); ++it) {
    const Request& request = it->second;
    if (request.kind != Request::rename) continue;
    const std::string& from = request.paths[0];
    if (at_or_below(path, from)) path = request.paths[1] + path.substr(from.size());
  }
  return path;
}

std::vector<std::string> asked_at_or_below(const InFlight& in_flight, const std::string& path) {
  std::vector<std::string> asked;
  for (auto it = in_flight.requests.begin(); it != in_flight.requests.end(); ++it) {
    if (it->second.kind != Request::fetch) continue;
    // Answered before the Renames sent after it are applied, and carried along by them.
    std::string at = it->second.paths[0];
    for (auto later = std::next(it); later != in_flight.requests.end(); ++later) {
      const Request& move = later->second;
      if (carries(move) && at_or_below(at, move.paths[0])) at = move.paths[1] + at.substr(move.paths[0].size());
    }
    if (at_or_below(at, path)) asked.push_back(std::move(at));
  }
  return asked;
}

std::vector<std::string> asked_through_refused(const InFlight& in_flight, std::uint64_t id) {
  std::vector<std::string> asked;
  auto found = in_flight.requests.find(id);
  if (found == in_flight.requests.end() || found->second.kind != Request::rename) return asked;
  const std::string& from = found->second.paths[0];
  const std::string& to = found->second.paths[1];
  for (auto it = std::next(found); it != in_flight.requests.end(); ++it) {
    const std::string& at = it->second.paths[0];
    if (it->second.kind == Request::fetch && at_or_below(at, to)) asked.push_back(from + at.substr(to.size()));
  }
  return asked;
}

std::string after_renames(const InFlight& in_flight, std::string path) {
  for (const auto& [id, request] : in_flight.requests) {
    if (!carries(request)) continue;
    const std::string& from = request.paths[0];
    if (at_or_below(path, from)) path = request.paths[1] + path.substr(from.size());
  }
  return path;
}

std::vector<const Request*> requests_at_or_below(const InFlight& in_flight, const std::string& path) {
  std::vector<const Request*> found;
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::fetch) continue;
    auto under = [&](const std::string& p) {
      return at_or_below(p, path) || (request.kind == Request::write && at_or_below(landed_after(in_flight, id, p), path));
    };
    if (std::any_of(request.paths.begin(), request.paths.end(), under)) found.push_back(&request);
  }
  return found;
}

std::string landed_path(const InFlight& in_flight, const Request& write) {
  auto it = std::find_if(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) { return &entry.second == &write; });
  if (it == in_flight.requests.end()) return write.paths[0];
  return landed_after(in_flight, it->first, write.paths[0]);
}

std::vector<std::string> taken_on_the_way(const InFlight& in_flight, const std::string& path) {
  std::vector<std::string> found;
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind != Request::remove && request.kind != Request::rename) continue;
    // A move's records hold what stood at its new name too, which it takes from nowhere.
    for (const auto& [entry, record] : request.before) {
      if (!at_or_below(entry, request.paths[0])) continue;
      if (at_or_below(entry, path)) found.push_back(entry);
      // Refused, it leaves the entry where it was, and a host move of a folder above sent after it
      // carries it along in the copy.
      if (std::string landed = landed_after(in_flight, id, entry); landed != entry && at_or_below(landed, path))
        found.push_back(std::move(landed));
    }
    if (request.kind != Request::rename) continue;
    // The container's entries inside a move's destination, which the move's records there replaced
    // as it was sent: the copy holds them there, and refuses the move for them.
    for (const auto& entry : request.held_below)
      if (at_or_below(entry, path)) found.push_back(entry);
    // A move the copy refuses leaves where they were the entries whose reports it carried: the
    // records hold them at its destination, the copy at its source.
    if (carries(request)) continue;
    const std::string& from = request.paths[0];
    const std::string& to = request.paths[1];
    for (const auto& carried : request.carried) {
      if (!at_or_below(carried, to)) continue;
      if (std::string source = from + carried.substr(to.size()); at_or_below(source, path)) found.push_back(std::move(source));
    }
  }
  return found;
}

void note_taken_by_removal(InFlight& in_flight, std::string path, const EntryRecord& record) {
  auto taking = removal_taking(in_flight, std::move(path), true);
  if (!taking) return;
  Request& removal = in_flight.requests.at(taking->first);
  removal.taken_reports.insert(taking->second);
  removal.before.emplace_back(std::move(taking->second), record);
}

void forget_moved_from_removals(InFlight& in_flight, const std::string& path) {
  for (auto& [id, request] : in_flight.requests) {
    // From a host move of it on, the requests meet the path under another name.
    if (request.kind == Request::rename && at_or_below(path, request.paths[0])) break;
    if (request.kind != Request::remove) continue;
    std::erase_if(request.before, [&](const auto& entry) { return at_or_below(entry.first, path); });
    std::erase_if(request.taken_reports, [&](const std::string& taken) { return at_or_below(taken, path); });
  }
}

void note_recorded_report(InFlight& in_flight, const std::string& path) {
  for (auto& [id, request] : in_flight.requests)
    if (request.kind == Request::write && request.paths[0] == path && request.reported.contains(path))
      request.report_recorded = true;
}

bool taken_back_on_the_way(const InFlight& in_flight, const std::string& path) {
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind != Request::remove) continue;
    for (const auto& taken : request.taken_reports)
      if (landed_after(in_flight, id, taken) == path) return true;
  }
  return false;
}

std::vector<const Request*> taking_before_move(const InFlight& in_flight, const std::string& path) {
  std::vector<const Request*> taking;
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::rename && at_or_below(path, request.paths[0])) break;
    if ((request.kind == Request::remove || request.kind == Request::rename) && at_or_below(request.paths[0], path))
      taking.push_back(&request);
  }
  return taking;
}

std::vector<std::pair<std::string, EntryRecord>> taken_before_move(const InFlight& in_flight, const std::string& path) {
  std::vector<std::pair<std::string, EntryRecord>> taken;
  // A move's records hold what stood at its new name too: only what it took from its source.
  for (const Request* request : taking_before_move(in_flight, path))
    for (const auto& entry : request->before)
      if (at_or_below(entry.first, request->paths[0])) taken.push_back(entry);
  return taken;
}

bool set_before(const InFlight& in_flight, const Request& request, const std::string& path) {
  for (const auto& [id, earlier] : in_flight.requests) {
    if (&earlier == &request) return false;
    if (sets(earlier, path)) return true;
  }
  return false;
}

std::string carry_report(InFlight& in_flight, const AgreedRecords& records, std::string path, bool held) {
  bool removed_before = false;  // a removal sent before the Rename met takes the entry from the copy
  for (auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::remove && at_or_below(path, request.paths[0])) removed_before = true;
    if (request.kind != Request::rename) continue;
    const std::string& from = request.paths[0];
    const std::string& to = request.paths[1];
    // Refused, the move leaves at its source what the copy holds there: a report made there since,
    // not carried, tells of that, and not the report it carried before.
    if (!carries(request) && at_or_below(path, from))
      for (const auto& carried : request.carried)
        if (at_or_below(carried, to) && at_or_below(from + carried.substr(to.size()), path)) request.reported_again.insert(carried);
    if (request.refused) continue;
    if (!at_or_below(path, from)) {
      if (at_or_below(path, to)) {
        request.reported_there.insert(path);
        request.there_before_carried.erase(path);  // the records will hold this report's
      }
      // The copy's own report at or above a carried one's path (its entry saved there, or a folder
      // above removed) sets the records there, while the copy holds the carried entry at the
      // source still: its record is kept from before, or, where a host removal on its way at the
      // destination was noted to take the carried report, what it was noted to take. That report
      // at the destination tells nothing of the source.
      if (!at_or_below(from, path))
        for (const auto& carried : request.carried) {
          if (!at_or_below(carried, path)) continue;
          auto record = records.find(carried);
          request.carried_before_there.try_emplace(carried, record == records.end() ? taken_report(in_flight, carried)
                                                                                     : std::optional(record->second));
        }
      // Reported before the Rename's answer, the entry stood there before the copy applied it; one
      // taken away again no longer fills the folder, nor does one that a removal sent before the
      // Rename takes from the copy first (the copy then moves the source into a free name), nor
      // does any once the container took the destination folder itself away with what it held.
      if (at_or_below(path, to)) {
        if (path != to && held && !removed_before) request.held_below.insert(path);
        else if (!held || removed_before)
          std::erase_if(request.held_below, [&](const std::string& entry) { return at_or_below(entry, path); });
      }
      continue;
    }
    if (!carries(request)) continue;
    bool written_over = !held && written_before(in_flight, id, path);
    path = to + path.substr(from.size());
    // A removal reported at or above where a host write sent before the Rename lands was made before
    // that write made the entry anew: the copy moves what the write made, not what this report or an
    // earlier one carried told of, and a refusal leaves the write's entries at the source.
    if (written_over) {
      std::erase_if(request.carried, [&](const std::string& carried) { return at_or_below(carried, path); });
      std::erase_if(request.carried_gone, [&](const std::string& carried) { return at_or_below(carried, path); });
    } else {
      request.carried.insert(path);
      request.carried_before_there.erase(path);  // the records will hold this report's
      if (held) request.carried_gone.erase(path);
      else request.carried_gone.insert(path);
    }
    // Written back, the carried report makes the folders above it on the host, over the copy's own
    // entry at the destination where one is in the way: what that report left is kept for those too,
    // as recorded where the host's later moves took the destination, if they did.
    for (const auto& there : request.reported_there) {
      if (!at_or_below(path, there)) continue;
      auto record = records.find(carried_since(in_flight, id, there).value_or(there));
      request.there_before_carried.try_emplace(there, record == records.end() ? std::nullopt : std::optional(record->second));
    }
  }
  return path;
}

std::vector<std::string> return_carried(InFlight& in_flight, AgreedRecords& records, const std::string& path,
                                        const std::string& reported, const std::string& moved_from) {
  std::vector<std::string> unknown;
  auto carriers = carrying(in_flight, reported);
  for (auto& [id, request] : in_flight.requests) {
    if (request.kind != Request::rename || !at_or_below(request.paths[1], path) || carriers.contains(id)) continue;
    const std::string& from = request.paths[0];
    const std::string& to = request.paths[1];
    for (auto carried = request.carried.begin(); carried != request.carried.end();) {
      if (!at_or_below(*carried, to)) {
        ++carried;
        continue;
      }
      std::string source = from + carried->substr(to.size());
      // What the container's move itself took from the source is no longer there in the copy: its
      // records go with the move to `path`, and nothing of it is agreed at the source, nor of what
      // the host's move took from below it.
      if (at_or_below(*carried, moved_from)) {
        for (const auto& [entry, record] : request.before)
          if (at_or_below(entry, source)) request.reported.insert(entry);
        request.reported.insert(std::move(source));
        carried = request.carried.erase(carried);
        continue;
      }
      // A record gone from the destination meanwhile (the host's entry there cleared for the
      // container's move) tells nothing of the source: what the move was based on goes back there
      // with its refusal, as the copy holds what the host's requests before it made there, and
      // what the copy holds there since its report is asked for.
      if (auto record = records.find(*carried); record != records.end()) {
        records[source] = record->second;
        records.erase(*carried);
        request.reported.erase(*carried);
        request.reported.insert(std::move(source));
      } else {
        unknown.push_back(std::move(source));
      }
      carried = request.carried.erase(carried);
    }
  }
  return unknown;
}

void note_refused_moves(InFlight& in_flight, const AgreedRecords& records, const std::string& to, const std::string& reported) {
  auto there = records.find(to);
  if (there == records.end() || there->second.kind != sync::EntryKind::directory) return;
  auto below = records.lower_bound(to + "/");
  bool holds_entries = below != records.end() && below->first.starts_with(to + "/");
  auto carriers = carrying(in_flight, reported);
  for (auto& [id, request] : in_flight.requests) {
    if (request.kind != Request::rename || request.paths[1] != to || carriers.contains(id)) continue;
    auto moving = std::find_if(request.before.begin(), request.before.end(),
                               [&](const auto& entry) { return entry.first == request.paths[0]; });
    bool moves_folder = moving != request.before.end() && moving->second.kind == sync::EntryKind::directory;
    if (holds_entries || !moves_folder) request.refused = true;
  }
}

void count_on_landing(InFlight& in_flight, const Request& request, const std::string& path) {
  auto it = std::find_if(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) { return &entry.second == &request; });
  if (it == in_flight.requests.end()) return;
  it->second.landing.insert(path);
  count_on_carriers(in_flight, it->first, request.kind == Request::rename ? request.paths[1] : request.paths[0], path);
}

bool taken_after(const InFlight& in_flight, const Request& request, const std::string& path) {
  auto it = std::find_if(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) { return &entry.second == &request; });
  if (it == in_flight.requests.end()) return false;
  // Followed back from `path` through the moves that bring the entry there: a request sent before
  // such a move meets it under its earlier name. A removal of the destination sent before the move
  // takes what stood there then, not what the move brings.
  std::string at = path;
  for (auto back = in_flight.requests.rbegin(); back->first != it->first; ++back) {
    const Request& later = back->second;
    if (later.kind == Request::rename && at_or_below(at, later.paths[1])) {
      at = later.paths[0] + at.substr(later.paths[1].size());
    } else if ((later.kind == Request::remove || later.kind == Request::rename) && at_or_below(at, later.paths[0])) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> writes_landing_below(const InFlight& in_flight, const std::string& path) {
  std::vector<std::string> landing;
  for (auto it = in_flight.requests.begin(); it != in_flight.requests.end(); ++it) {
    if (it->second.kind != Request::write) continue;
    // Followed through the requests sent after it, in the order the copy applies them.
    std::optional<std::string> landed = it->second.paths[0];
    for (auto later = std::next(it); later != in_flight.requests.end() && landed; ++later) {
      const Request& request = later->second;
      if (request.kind == Request::remove && at_or_below(*landed, request.paths[0])) landed.reset();
      else if (request.kind == Request::rename && at_or_below(*landed, request.paths[0]))
        landed = request.paths[1] + landed->substr(request.paths[0].size());
    }
    if (landed && *landed != path && at_or_below(*landed, path)) landing.push_back(std::move(*landed));
  }
  return landing;
}

std::map<std::string, std::vector<std::uint64_t>> landings_on_the_way(const InFlight& in_flight) {
  std::map<std::string, std::vector<std::uint64_t>> landings;
  for (const auto& [id, request] : in_flight.requests) {
    if (request.kind == Request::write) landings[landed_after(in_flight, id, request.paths[0])].push_back(id);
    if (request.kind == Request::rename) landings[landed_after(in_flight, id, request.paths[1])].push_back(id);
  }
  return landings;
}

ReportMarks note_report(InFlight& in_flight, const std::string& path, bool moved_in) {
  ReportMarks marks;
  for (auto& [id, request] : in_flight.requests) {
    // The report decides the record at its path (and below it, for a move) anew.
    std::erase_if(request.landing, [&](const std::string& p) { return p == path || (moved_in && at_or_below(p, path)); });
    // A container's entry taken back is no longer known to stand in the copy once a report at or
    // above it comes (a removal cut short may have taken its folder): sent again, it is settled anew.
    std::erase_if(request.taken_reports, [&](const std::string& p) { return at_or_below(p, path); });
    if (request.kind == Request::fetch) continue;
    for (const auto& touched : request.paths) {
      if (!at_or_below(path, touched) && !at_or_below(touched, path)) continue;
      if (request.reported.insert(path).second) marks.reported.push_back(id);
      if (moved_in && request.moved_in.insert(path).second) marks.moved_in.push_back(id);
    }
  }
  return marks;
}

void withdraw_report(InFlight& in_flight, const std::string& path, const ReportMarks& marks) {
  for (std::uint64_t id : marks.reported)
    if (auto request = in_flight.requests.find(id); request != in_flight.requests.end()) request->second.reported.erase(path);
  for (std::uint64_t id : marks.moved_in)
    if (auto request = in_flight.requests.find(id); request != in_flight.requests.end()) request->second.moved_in.erase(path);
}

std::vector<std::string> settle_answer(InFlight& in_flight, AgreedRecords& records, std::uint64_t id, bool failed) {
  auto found = in_flight.requests.find(id);
  if (found == in_flight.requests.end()) return {};
  Request request = std::move(found->second);
  in_flight.requests.erase(found);
  if (request.kind == Request::fetch) return {};
  for (const auto& path : request.paths) {
    in_flight.paths.erase(in_flight.paths.find(path));
    if (!failed) settle_retry(in_flight, path);
  }
  std::vector<std::string> again;
  std::vector<std::string> reported(request.reported.begin(), request.reported.end());
  if (failed) {
    request.before = latest_per_path(std::move(request.before));
    // The copy holds what it held before: the records go back, but for what a report or a later
    // request has set since: a write its own path, a removal or a move what lies below its paths too.
    // A report a refused move carried to its destination was made at the source, where the copy
    // still holds it: it is agreed there, not at the destination, so that the host, which moved
    // the folder, has the copy's entry follow the move; or where a later move of the host's takes
    // the source along in the copy. A removal it carried took the entry from
    // the source: nothing of it is agreed there.
    // A report at a write's own path may leave the record the write set, counting on it to land
    // (over what the container removed there, or over the agreed file the container still holds):
    // that record is the write's, not the report's, and goes with the refusal. Where it was not
    // noted as counted on, a file's record tells which it is by size and time; a folder's cannot,
    // and a folder reported there is the copy's (a container's folder moved onto the name). A report
    // recorded there as the container's version is the report's, whatever size and time it holds.
    bool counted_own = request.kind == Request::write && request.landing.contains(request.paths[0]);
    bool own_landing = counted_own;
    if (!own_landing && !request.report_recorded && request.kind == Request::write && request.sent &&
        request.sent->kind == sync::EntryKind::file) {
      auto record = records.find(request.paths[0]);
      own_landing = record != records.end() && same_entry(record->second, *request.sent);
    }
    auto moved_in = [&](const std::string& path) {
      return std::any_of(request.moved_in.begin(), request.moved_in.end(), [&](const std::string& to) {
        return at_or_below(path, to) && !request.carried.contains(to);
      });
    };
    auto reported_here = [&](const std::string& path) {
      bool carried_only = request.carried.contains(path) && !request.reported_there.contains(path);
      return (std::find(reported.begin(), reported.end(), path) != reported.end() || moved_in(path)) && !carried_only &&
             !(own_landing && path == request.paths[0]) && !request.taken_reports.contains(path);
    };
    // A write's own path recorded counting on its landing was so recorded by the write-back of a
    // report there, made after any later request there that the report crossed at the path: what
    // that request set there went with the report, and the record is the write's own.
    auto set_by_later = [&](const std::string& path) {
      if (!counted_own || path != request.paths[0]) return set_since(in_flight, path);
      return std::any_of(in_flight.requests.begin(), in_flight.requests.end(), [&](const auto& entry) {
        return sets(entry.second, path) && !entry.second.reported.contains(path);
      });
    };
    auto stays = [&](const std::string& path) {
      return reported_here(path) || set_by_later(path) || counted_on(in_flight, path);
    };
    std::vector<std::pair<std::string, EntryRecord>> at_source;
    std::vector<std::string> gone_at_source;
    std::vector<std::string> carried_back;  // where a later move took a carried report's record
    auto carried_later = [&](const std::string& path) {
      return std::any_of(in_flight.requests.upper_bound(id), in_flight.requests.end(),
                         [&](const auto& entry) { return entry.second.carried.contains(path); });
    };
    if (request.kind == Request::rename) {
      for (const auto& path : request.carried) {
        if (!at_or_below(path, request.paths[1])) continue;
        std::string source = request.paths[0] + path.substr(request.paths[1].size());
        auto record = records.find(path);
        std::optional<EntryRecord> held;
        if (record != records.end()) held = record->second;
        // The copy's own report at or above the path since set the records there: the carried one's
        // record is the one kept from before it.
        if (auto before = request.carried_before_there.find(path); before != request.carried_before_there.end()) held = before->second;
        // Taken from the destination by a later removal or move of the host's there: the copy holds
        // the entry at the source all the same, as that request recorded it.
        std::optional<EntryRecord> taken;
        if (!held && set_since(in_flight, path)) taken = taken_since(in_flight, id, path);
        // Carried on by a later move of the host's that the report came through as well (sent
        // before the report came): the report's record lies where that move took it, though the
        // copy holds there what stood at this move's destination as that move took it, or the
        // container's own entry reported there before the carried report came.
        if (!held && !request.carried_gone.contains(path) && !request.reported_again.contains(path))
          if (auto landed = carried_since(in_flight, id, path); landed && carried_later(*landed))
            if (auto report = records.find(*landed); report != records.end()) {
              at_source.emplace_back(std::move(source), report->second);
              std::optional<EntryRecord> there = taken;
              if (auto own = request.there_before_carried.find(path); own != request.there_before_carried.end()) there = own->second;
              if (there) report->second = *there;
              else records.erase(report);
              carried_back.push_back(std::move(*landed));
              continue;
            }
        // Gone at the destination by the container's removal, whether a later request of the host's
        // there was sent before its report or after.
        if (!held && !taken) gone_at_source.push_back(std::move(source));
        else if (request.reported_again.contains(path)) continue;
        // Gone by the report, and set since by a later request of the host's at the destination
        // (its folder made anew there, or its removal): that record tells nothing of the source.
        else if (request.carried_gone.contains(path)) gone_at_source.push_back(std::move(source));
        else if (held) at_source.emplace_back(std::move(source), *held);
        else at_source.emplace_back(std::move(source), *taken);
      }
    }
    // A write set the record at its own path only: what lies below it (a folder the container moved
    // there meanwhile, with what it holds) is the report's, and stays.
    auto own = [&](const std::string& entry, const std::string& path) { return request.kind != Request::write || entry == path; };
    auto went_at_source = [&](const std::string& path) {
      return std::any_of(gone_at_source.begin(), gone_at_source.end(), [&](const std::string& gone) { return at_or_below(path, gone); });
    };
    for (const auto& path : request.paths) {
      std::vector<std::string> gone;
      for (const auto& [entry, record] : copy_subtree(records, path))
        if (own(entry, path) && !stays(entry)) gone.push_back(entry);
      for (const auto& entry : gone) records.erase(entry);
    }
    // The folders above its path recorded for its landing go too, but where another write on its
    // way counts on them; each is decided again, as the copy may lack what the host holds there.
    std::vector<std::string> taken_back;
    for (const auto& path : request.landing) {
      if (path == request.paths[0] || set_since(in_flight, path) || counted_on(in_flight, path)) continue;
      records.erase(path);
      taken_back.push_back(path);
    }
    // A later request on the same entries was based on this one landing: it is based on what the
    // copy still holds instead, so that its own failure puts back that. Where a report set the
    // record it was based on, it was based on what the copy holds already. A refused move leaves at
    // its source what it carried the reports of: a later request there was based on those too.
    auto touched_by = [&](const Request& r, const std::string& path) {
      return !reported_here(path) &&
             std::any_of(r.paths.begin(), r.paths.end(), [&](const std::string& p) { return at_or_below(path, p); });
    };
    // Only the first of them to reach an entry meets it as this one left it: what a request sent in
    // between set there (a write's own file, which lands all the same, or nothing, where a removal
    // takes it first) is what the requests after that one were based on. A container's entry this
    // removal took is one the copy keeps: the later request, refused, puts it back as this one
    // would, whatever the report at its path recorded (nothing, counting on the removal). One
    // applied takes it from the copy, and a refusal after it leaves it gone.
    auto set_between = [&](std::uint64_t later_id, const std::string& path) {
      for (auto it = in_flight.requests.upper_bound(id); it != in_flight.requests.end() && it->first < later_id; ++it)
        if (sets(it->second, path)) return true;
      return false;
    };
    // A folder recorded for this one's landing alone (over the container's removal there) is not
    // in the copy: a later request that met it was based on nothing there, and, refused, puts
    // back nothing.
    auto landed_only = [&](const std::string& path) {
      return path != request.paths[0] && request.landing.contains(path) && !counted_on(in_flight, path);
    };
    for (auto& [later_id, later] : in_flight.requests) {
      if (later.kind == Request::fetch) continue;
      std::erase_if(later.before, [&](const auto& entry) {
        return (touched_by(request, entry.first) || landed_only(entry.first)) && !set_between(later_id, entry.first);
      });
      for (const auto& entry : request.before) {
        if (!touched_by(later, entry.first) || set_between(later_id, entry.first)) continue;
        later.before.push_back(entry);
        if (request.taken_reports.contains(entry.first)) later.taken_reports.insert(entry.first);
      }
      for (const auto& entry : at_source)
        if (touched_by(later, entry.first)) later.before.push_back(entry);
    }
    // What the move set below its destination a later move of the host's took along, to where the
    // copy holds only what stood at the destination: none of it is agreed there, and it is decided
    // again. A record changed since is another request's or a report's, and stays; what the copy held
    // at the destination goes back below, where the later move carries it.
    if (request.kind == Request::rename)
      for (const auto& [path, record] : request.before) {
        if (path == request.paths[0] || !at_or_below(path, request.paths[0])) continue;
        auto landed = carried_since(in_flight, id, request.paths[1] + path.substr(request.paths[0].size()));
        if (!landed) continue;
        auto at = records.find(*landed);
        if (at == records.end() || !same_entry(at->second, record)) continue;
        records.erase(at);
        taken_back.push_back(*landed);
      }
    // A write refused with nothing reported: what the copy holds there is not what its base said,
    // so nothing counts as agreed, and the next write names no base (it never replaces unseen).
    bool forget = request.kind == Request::write && reported.empty();
    std::vector<std::string> carried_on;  // records put back where a later move took them
    for (auto& [path, record] : request.before) {
      if (!own(path, request.paths[0]) || went_at_source(path) || (forget && path == request.paths[0])) continue;
      if (!stays(path)) records[path] = std::move(record);
      // A later move of the host's took the folder above along in the copy, with what the copy
      // still holds of this request's.
      else if (!reported_here(path))
        if (auto landed = carried_since(in_flight, id, path); landed && records.try_emplace(*landed, std::move(record)).second) {
          count_on_carriers(in_flight, id, path, *landed);
          carried_on.push_back(std::move(*landed));
        }
    }
    for (auto& [path, record] : at_source) {
      if (!set_since(in_flight, path)) {
        records[path] = std::move(record);
        reported.push_back(path);
      } else if (auto landed = carried_since(in_flight, id, path); landed && records.try_emplace(*landed, std::move(record)).second) {
        count_on_carriers(in_flight, id, path, *landed);
        carried_on.push_back(std::move(*landed));
      }
    }
    // Where the copy reported its own entry at the destination before a carried report reached the
    // same name, it still holds its own there.
    for (auto& [path, record] : request.there_before_carried) {
      if (set_since(in_flight, path)) continue;
      if (record) records[path] = std::move(*record);
      else records.erase(path);
    }
    // A move the host sent after the write took the write's record along to where the copy holds
    // none of it either: what was agreed before goes back there, unless the host wrote there since.
    if (request.kind == Request::write && request.sent) {
      const std::string& path = request.paths[0];
      std::string landed = landed_after(in_flight, id, path);
      auto record = records.find(landed);
      if (landed != path && !busy(in_flight, landed) && record != records.end() && same_entry(record->second, *request.sent)) {
        auto agreed = std::find_if(request.before.begin(), request.before.end(), [&](const auto& entry) { return entry.first == path; });
        if (agreed != request.before.end() && !forget) record->second = agreed->second;
        else records.erase(record);
      }
    }
    // With the container's version in hand the path is decided again at once; a refusal with no
    // report (a file still being written) waits, longer each time.
    if (!reported.empty()) again = request.paths;
    again.insert(again.end(), carried_on.begin(), carried_on.end());
    again.insert(again.end(), taken_back.begin(), taken_back.end());
    again.insert(again.end(), carried_back.begin(), carried_back.end());
  } else if (request.kind == Request::write && !reported.empty()) {
    // The write landed over what the container reported meanwhile at its path or below it (the
    // container's folder there, which a removal before the write took from the copy), or inside a
    // folder the container moved onto a name above its path (the host's new folder, whose name the
    // container's move took first, recorded as the container's with nothing below it): the copy
    // holds the write, and nothing below a file or a link, but where a later request has gone over
    // it since. What the report's write-back recorded there is what the container held before.
    const std::string& path = request.paths[0];
    bool over = std::any_of(reported.begin(), reported.end(), [&](const std::string& p) { return at_or_below(p, path); });
    bool into_moved = std::any_of(request.moved_in.begin(), request.moved_in.end(), [&](const std::string& to) {
      return to != path && at_or_below(path, to) && records.contains(to);
    });
    if (request.sent && (over || into_moved) && !set_since(in_flight, path)) {
      records[path] = *request.sent;
      std::vector<std::string> gone;
      if (request.sent->kind != sync::EntryKind::directory)
        for (const auto& [entry, record] : copy_subtree(records, path))
          if (entry != path && !set_since(in_flight, entry)) gone.push_back(entry);
      for (const auto& entry : gone) records.erase(entry);
    }
    again = request.paths;
  } else if (request.kind == Request::rename && !reported.empty()) {
    // The move landed over what the container put at its destination meanwhile: the copy holds
    // what was moved there.
    const std::string& from = request.paths[0];
    const std::string& to = request.paths[1];
    bool over = std::any_of(reported.begin(), reported.end(), [&](const std::string& path) {
      return at_or_below(path, to) && !request.carried.contains(path);
    });
    if (over) {
      // What it carried stands as reported; the rest at the destination is what it moved there.
      std::vector<std::string> gone;
      for (const auto& [path, record] : copy_subtree(records, to))
        if (!request.carried.contains(path) && !set_since(in_flight, path)) gone.push_back(path);
      for (const auto& path : gone) records.erase(path);
      for (const auto& [path, record] : request.before) {
        if (!at_or_below(path, from)) continue;
        std::string moved = to + path.substr(from.size());
        if (!request.carried.contains(moved) && !set_since(in_flight, moved)) records[moved] = record;
      }
    }
    again = request.paths;
  } else if (request.kind == Request::remove && !reported.empty()) {
    // The removal took from the copy what the container put there meanwhile, which the host keeps,
    // with what lies below it (a folder the container moved in); a report above its path (the
    // container moving the folder it lay in) it did not take. A folder a write on its way counts
    // on is that write's: it makes the folder anew in the copy after the removal. A host move sent
    // after the removal carried the records of what it took to the move's new name, where the copy
    // holds none of it either: they go there, and that name is decided again.
    std::vector<std::string> carried_on;
    for (const auto& path : reported) {
      if (!at_or_below(path, request.paths[0])) continue;
      std::vector<std::string> gone;
      for (const auto& [entry, record] : copy_subtree(records, path))
        if (!set_since(in_flight, entry) && !counted_on(in_flight, entry)) gone.push_back(entry);
      if (auto landed = carried_since(in_flight, id, path)) {
        for (const auto& [entry, record] : copy_subtree(records, *landed))
          if (carried_since(in_flight, id, path + entry.substr(landed->size())) == entry && !counted_on(in_flight, entry))
            gone.push_back(entry);
        carried_on.push_back(*landed);
      }
      for (const auto& entry : gone) records.erase(entry);
    }
    again.insert(again.end(), carried_on.begin(), carried_on.end());
  }
  for (auto& path : reported) again.push_back(std::move(path));
  return again;
}

std::vector<std::string> moved_with_source(InFlight& in_flight, AgreedRecords& records, std::uint64_t id) {
  auto found = in_flight.requests.find(id);
  if (found == in_flight.requests.end() || found->second.kind != Request::rename) return {};
  const Request& move = found->second;
  const std::string& from = move.paths[0];
  const std::string& to = move.paths[1];
  std::vector<std::string> asked;
  for (const auto& path : move.reported) {
    if (!at_or_below(path, from)) continue;
    asked.push_back(to + path.substr(from.size()));
    std::vector<std::string> gone;
    for (const auto& [entry, record] : copy_subtree(records, path))
      if (!set_after(in_flight, id, entry)) gone.push_back(entry);
    for (const auto& entry : gone) {
      records.erase(entry);
      if (entry != path) asked.push_back(to + entry.substr(from.size()));
    }
  }
  return asked;
}

void retry_later(InFlight& in_flight, const std::string& path, std::chrono::steady_clock::time_point now) {
  Retry& retry = in_flight.retries[path];
  retry.failures += 1;
  retry.due = now + std::chrono::milliseconds(100) * (1 << std::min(retry.failures - 1, 9));
}

std::vector<std::string> take_due_retries(InFlight& in_flight, std::chrono::steady_clock::time_point now) {
  std::vector<std::string> due;
  for (auto& [path, retry] : in_flight.retries) {
    if (retry.due > now) continue;
    due.push_back(path);
    retry.due = std::chrono::steady_clock::time_point::max();
  }
  return due;
}

int next_retry_ms(const InFlight& in_flight, std::chrono::steady_clock::time_point now) {
  auto due = std::chrono::steady_clock::time_point::max();
  for (const auto& [path, retry] : in_flight.retries) due = std::min(due, retry.due);
  if (due == std::chrono::steady_clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

}  // namespace pemrow::standin
