#include "standin/shares/mirror.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <fmt/format.h>

#include "core/sync/proto/codec.h"
#include "standin/shares/conflict_copy.h"
#include "standin/shares/host_entry.h"
#include "standin/shares/host_reconcile.h"
#include "standin/shares/host_writes.h"
#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;
using Record = Mirror::Record;

constexpr auto agent_exit_limit = std::chrono::seconds(10);
// Only ends a hung agent: a drain on a loaded machine may take long.
constexpr auto drain_limit = std::chrono::seconds(300);

// A name for a report: bytes of a name that is not UTF-8 shown as \xNN.
std::string shown_name(const std::string& path) {
  if (sync::is_utf8(path)) return path;
  std::string shown;
  for (unsigned char c : path) shown += c < 0x80 ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  return shown;
}

// The id a frame sent to the agent is answered under; none for Hello.
std::optional<std::uint64_t> request_id(const sync::Frame& frame) {
  return std::visit([](const auto& sent) -> std::optional<std::uint64_t> {
    if constexpr (requires { sent.id; }) return sent.id;
    return std::nullopt;
  }, frame);
}

// Whether the records hold a folder at each name above `path`, as the copy does.
bool folders_held(const AgreedRecords& records, const std::string& path) {
  for (std::string folder = folder_of(path); !folder.empty(); folder = folder_of(folder)) {
    auto record = records.find(folder);
    if (record == records.end() || record->second.kind != EntryKind::directory) return false;
  }
  return true;
}

}  // namespace

Mirror::Mirror(MirrorOptions options) : options_(std::move(options)), rules_(sync::parse_rules(sync::DEFAULT_IGNORE)) {
  host_.root = options_.host.string();
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  inotify_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  sender_ = std::thread([this] {
    run_sender();
    sender_done_.set_value();
  });
}

Mirror::~Mirror() {
  stop();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (inotify_fd_ >= 0) close(inotify_fd_);
}

void Mirror::stop() {
  if (stopping_.exchange(true)) {
    if (sender_.joinable()) sender_.join();
    if (reader_.joinable()) reader_.join();
    return;
  }
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  {
    std::lock_guard hold(lock_);
    answered_.notify_all();
  }
  // A sender held up writing to an agent that no longer reads is freed by ending the agent.
  if (sender_done_.get_future().wait_for(drain_limit) != std::future_status::ready && agent_.pid > 0) {
    kill(agent_.pid, SIGKILL);
  }
  sender_.join();
  // The agent ends at the end of its input; the reader then meets the end of the agent's output.
  sync::close_input(agent_);
  if (agent_.pid > 0) sync::wait_exit(agent_, std::chrono::duration_cast<std::chrono::milliseconds>(agent_exit_limit));
  if (reader_.joinable()) reader_.join();
  std::lock_guard hold(lock_);
  if (!status_.initial_done) return;
  // A request left unanswered may or may not have reached the copy: its paths count as unknown
  // to both sides at the next start.
  for (const auto& path : flight_.paths) erase_subtree(records_, path);
  save_records(records_);
}

std::string_view state_name(MirrorState state) {
  switch (state) {
    case MirrorState::copying: return "copying";
    case MirrorState::mirroring: return "mirroring";
    case MirrorState::failed: return "failed";
  }
  return "failed";
}

std::ostream& operator<<(std::ostream& out, MirrorState state) { return out << state_name(state); }

MirrorStatus Mirror::status() const {
  std::lock_guard hold(lock_);
  return status_;
}

std::vector<ConflictCopy> Mirror::conflicts() const {
  std::lock_guard hold(lock_);
  return conflicts_;
}

void Mirror::set_failed(std::string error) {
  std::lock_guard hold(lock_);
  status_.state = MirrorState::failed;
  status_.error = std::move(error);
  status_.relay_connected = false;
}

bool Mirror::send(const sync::Frame& frame) {
  // A file's bytes follow its Put at once, and a fetch is itself asked.
  bool request = !std::holds_alternative<sync::Data>(frame) && !std::holds_alternative<sync::Fetch>(frame);
  if (request && !send_asked(request_id(frame))) return false;
  // The audit's own listing changes nothing.
  if (!std::holds_alternative<sync::Data>(frame) && !std::holds_alternative<sync::List>(frame)) {
    std::lock_guard hold(lock_);
    note_change();
  }
  return sent(sync::queue_frame(agent_.writer, frame));
}

bool Mirror::flush() {
  // The fetches asked for after the last request was decided go right behind it.
  if (!send_asked()) return false;
  if (agent_.writer.queued.empty()) return true;
  return sent(sync::write_frames_with(agent_.writer, {}));
}

bool Mirror::sent(const Status& status) {
  if (status) return true;
  std::lock_guard hold(lock_);
  status_.relay_connected = false;
  status_.relay_error = fmt::format("send to the sync agent: {}", short_text(status.error()));
  return false;
}

bool Mirror::send_asked(std::optional<std::uint64_t> below) {
  std::vector<sync::Fetch> fetches;
  {
    std::lock_guard hold(lock_);
    // Asked in the order their ids were drawn, so the earlier ones lead.
    auto later = std::ranges::find_if(fetches_, [&](const sync::Fetch& fetch) { return below && fetch.id >= *below; });
    fetches.assign(fetches_.begin(), later);
    fetches_.erase(fetches_.begin(), later);
  }
  for (const auto& fetch : fetches)
    if (!send(fetch)) return false;
  return true;
}

bool Mirror::start_agent() {
  if (wake_fd_ < 0 || inotify_fd_ < 0) {
    set_failed(fmt::format("watch {}: {}", options_.host.string(), std::strerror(errno)));
    return false;
  }
  auto root = sync::tree_root(host_);
  if (!root) {
    set_failed(fmt::format("open {}: {}", options_.host.string(), short_text(root.error())));
    return false;
  }
  // Checked on the handle every later step works beneath, so the path cannot change in between.
  if (options_.folder) {
    if (auto same = check_folder_identity(*root, *options_.folder, options_.host); !same) {
      std::cerr << "supervisor: " << long_text(same.error()) << std::endl;
      set_failed(long_text(same.error()));
      return false;
    }
  }
  auto agent = sync::spawn_agent(options_.agent, {"serve", options_.copy.string()});
  if (!agent) {
    set_failed(fmt::format("start {}: {}", options_.agent, short_text(agent.error())));
    return false;
  }
  agent_ = std::move(*agent);
  {
    std::lock_guard hold(lock_);
    status_.relay_connected = true;
  }
  return send(sync::Hello{sync::PROTOCOL_VERSION, static_cast<std::uint32_t>(getuid()),
                          static_cast<std::uint32_t>(getgid()), std::string(sync::DEFAULT_IGNORE)});
}

void Mirror::run_sender() {
  if (!options_.records.empty()) {
    std::lock_guard hold(lock_);
    records_ = load_agreed_records(options_.records);
  }
  if (!start_agent()) return;
  // The answer to Hello, then the copy's listing; the agent sends nothing else before the listing
  // is done, so both are read here before the reader starts.
  std::map<std::string, sync::Entry> copy_entries;
  bool hello = false;
  std::uint64_t scan_id = next_id_++;
  if (!send(sync::Scan{scan_id}) || !flush()) return;
  while (true) {
    auto read = sync::read_frame(agent_.output.get(), agent_.frames);
    if (!read) return set_failed("the sync agent's output could not be read: " + short_text(read.error()));
    if (!*read) return set_failed("the sync agent ended before it listed the copy: " + sync::read_errors(agent_));
    auto* frame = &**read;
    if (std::holds_alternative<sync::Hello>(*frame)) hello = true;
    if (auto* entry = std::get_if<sync::Entry>(&*frame)) copy_entries[entry->path] = *entry;
    if (auto* done = std::get_if<sync::Done>(&*frame); done && done->id == scan_id) {
      if (!hello || !done->error.empty()) return set_failed("the sync agent could not list the copy: " + done->error);
      break;
    }
  }
  // Bytes read past the listing are the start of the agent's next frames: the reader takes them on.
  reader_ = std::thread([this] { run_reader(); });
  bool whole = first_copy(copy_entries);
  watch_loop();
  // A stop drains the copy however soon it comes, even before the watch has begun; only a whole
  // first copy leaves records the copy's listing can be compared with.
  if (stopping_ && whole) drain();
  // What a stop cut short still reaches the agent before its input ends.
  (void)flush();
}

bool Mirror::first_copy(const Listing& copy_entries) {
  // Records kept from the last run of entries the copy no longer holds: once the host lacks them
  // too, they go. Only these: what this copy sends meanwhile is in the copy, listed or not.
  std::map<std::string, Record> unlisted;
  {
    std::lock_guard hold(lock_);
    for (const auto& [path, record] : records_) {
      if (!copy_entries.contains(path)) unlisted.emplace(path, record);
    }
  }
  add_watch("");
  copy_tree(copy_entries);
  bool walked = !stopping_;  // a stop cuts the walk short
  // What the copy holds and the host does not: made in the copy while no mirror ran (it comes
  // back), or removed on the host then (it goes, unless the container changed it or something
  // below it). Deepest first, so a folder knows what is kept below it.
  std::set<std::string> kept;
  for (auto it = copy_entries.rbegin(); it != copy_entries.rend(); ++it) {
    if (stopping_) return false;
    const auto& [path, entry] = *it;
    auto copy_record = record_of_entry(entry);
    if (!copy_record || sync::is_ignored(rules_, path, entry.kind == EntryKind::directory)) continue;
    enum { skip, bring_back, remove } step;
    {
      std::lock_guard hold(lock_);
      if (reported_since(path)) continue;
      auto record = records_.find(path);
      auto below = kept.lower_bound(path + "/");
      bool kept_below = below != kept.end() && below->starts_with(path + "/");
      if (host_entry(host_, path)) {
        step = skip;
      } else if (record == records_.end() || !same_entry(record->second, *copy_record) || kept_below) {
        step = bring_back;
      } else {
        step = remove;
      }
    }
    if (step == bring_back) {
      kept.insert(path);
      if (!fetch(path)) return false;
    } else if (step == remove) {
      reconcile(path);
    }
  }
  {
    // Records of entries neither side holds any more.
    std::lock_guard hold(lock_);
    for (const auto& [path, kept_record] : unlisted) {
      auto record = records_.find(path);
      if (record == records_.end() || record->second.kind != kept_record.kind || !same_entry(record->second, kept_record)) continue;
      if (!host_entry(host_, path) && !busy(flight_, path) && !reported_since(path)) records_.erase(record);
    }
  }
  // The copy is whole once the agent has answered every request of the first copy: it applies
  // them in order.
  std::unique_lock hold(lock_);
  wait_answered(hold, [&] { return flight_.requests.empty() || stopping_ || status_.state == MirrorState::failed; });
  if (status_.state == MirrorState::failed) return false;
  status_.initial_done = true;
  status_.state = MirrorState::mirroring;
  reported_since_listing_.clear();
  reported_trees_since_listing_.clear();
  if (options_.records.empty()) return walked;
  // Written from a copy, without the lock: neither status() nor the reader waits for the writing,
  // and no other thread writes the records before this one has ended.
  AgreedRecords agreed = records_;
  hold.unlock();
  save_records(agreed);
  return walked;
}

void Mirror::wait_answered(std::unique_lock<std::mutex>& hold, const std::function<bool()>& done) {
  // The reader asks for entries of the copy while the sender waits: the sender sends them.
  while (true) {
    if (!agent_.writer.queued.empty()) {
      hold.unlock();
      (void)flush();
      hold.lock();
    }
    answered_.wait(hold, [&] { return done() || !fetches_.empty(); });
    if (fetches_.empty() || reader_ended_) return;
    std::vector<sync::Fetch> fetches;
    fetches.swap(fetches_);
    hold.unlock();
    for (const auto& fetch : fetches) (void)send(fetch);
    hold.lock();
  }
}

void Mirror::save_records(const AgreedRecords& records) {
  if (options_.records.empty()) return;
  if (auto saved = save_agreed_records(options_.records, records); !saved) {
    std::cerr << "supervisor: keep the records of " << options_.host.string() << ": " << long_text(saved.error()) << std::endl;
  }
}

void Mirror::drain() {
  // The copy's listing, asked for once every earlier request is answered: it holds what the
  // container wrote up to now, reported or not.
  std::uint64_t scan_id;
  {
    std::unique_lock hold(lock_);
    wait_answered(hold, [&] { return flight_.requests.empty() || status_.state == MirrorState::failed || reader_ended_; });
    if (status_.state == MirrorState::failed || reader_ended_) return;
    scan_id = next_id_++;
    add_request(flight_, scan_id, {Request::fetch, {""}});
    drain_listing_.emplace();
  }
  if (!send(sync::Scan{scan_id})) return;
  Listing listing;
  {
    std::unique_lock hold(lock_);
    wait_answered(hold, [&] { return flight_.requests.empty() || status_.state == MirrorState::failed || reader_ended_; });
    if (status_.state == MirrorState::failed || reader_ended_) return;
    listing = std::move(*drain_listing_);
    drain_listing_.reset();
  }
  // What the copy holds that differs from the records comes back; what it no longer holds goes,
  // but for what the host changed meanwhile.
  std::vector<std::string> changed, removed;
  {
    std::lock_guard hold(lock_);
    for (const auto& [path, entry] : listing) {
      auto copy_record = record_of_entry(entry);
      if (!copy_record || sync::is_ignored(rules_, path, entry.kind == EntryKind::directory)) continue;
      auto record = records_.find(path);
      if (record == records_.end() || !same_entry(record->second, *copy_record)) changed.push_back(path);
    }
    for (const auto& [path, record] : records_) {
      if (!listing.contains(path) && (removed.empty() || !sync::is_under(path, removed.back()))) removed.push_back(path);
    }
  }
  for (const auto& path : changed) {
    if (!fetch(path)) return;
  }
  for (const auto& path : removed) apply_change(sync::Remove{0, path});
  std::unique_lock hold(lock_);
  wait_answered(hold, [&] { return flight_.requests.empty() || status_.state == MirrorState::failed || reader_ended_; });
}

bool Mirror::left_by_transfer(const std::string& path, const std::string& name) {
  if (!name.starts_with('.') || !name.ends_with(sync::TEMP_SUFFIX)) return false;
  // Left by a transfer to the host cut short when the mirror last ended: never in place. The one a
  // container's file being written back now uses is not.
  std::lock_guard hold(lock_);
  if (path == writing_) return true;
  auto at = sync::locate(host_, path);
  auto status = at ? sync::lstat_at(at->dir, at->name) : Result<sync::FileStatus>(fail(at.error()));
  if (status && !S_ISDIR(status->mode)) unlinkat(at->dir, at->name.c_str(), 0);
  return true;
}

bool Mirror::recorded_folder(const std::string& path) {
  std::lock_guard hold(lock_);
  auto record = records_.find(path);
  return record != records_.end() && record->second.kind == EntryKind::directory;
}

void Mirror::walk_folder(const std::string& path, const Listing* listed) {
  auto names = list_folder(host_, path);
  if (!names) return;
  for (const auto& [name, maybe_folder] : *names) {
    if (stopping_) return;
    std::string child = join(path, name);
    if (listed && left_by_transfer(child, name)) continue;
    reconcile(child, listed, false);
    if (recorded_folder(child)) {
      add_watch(child);
      walk_folder(child, listed);
    }
  }
  if (listed) return;
  // What the records hold in the folder and the host no longer does goes from the copy: left
  // while the folder's watch did not see it (a folder moved and one made anew at its name), or a
  // container's file written back under a folder's old path just before its move was read.
  std::vector<std::string> gone;
  {
    std::lock_guard hold(lock_);
    std::string below = path.empty() ? std::string() : path + "/";
    for (auto it = records_.lower_bound(below); it != records_.end() && it->first.starts_with(below); ++it) {
      std::string name = it->first.substr(below.size());
      if (!name.empty() && name.find('/') == std::string::npos && !std::ranges::binary_search(*names, name, {}, &HostName::name)) {
        gone.push_back(it->first);
      }
    }
  }
  for (const auto& child : gone) reconcile(child);
}

void Mirror::walk_folders(const std::string& path, const Listing& listed, std::vector<std::string>& rest) {
  auto names = list_folder(host_, path);
  if (!names) return;
  for (const auto& [name, maybe_folder] : *names) {
    if (stopping_) return;
    std::string child = join(path, name);
    if (left_by_transfer(child, name)) continue;
    if (!maybe_folder) {
      rest.push_back(std::move(child));
      continue;
    }
    reconcile(child, &listed, false);
    if (recorded_folder(child)) {
      add_watch(child);
      walk_folders(child, listed, rest);
    }
  }
}

void Mirror::copy_tree(const Listing& listed) {
  std::vector<std::string> rest;
  walk_folders("", listed, rest);
  for (const auto& path : rest) {
    if (stopping_) return;
    reconcile(path, &listed, false);
    // A folder the host put at the name since its folder was read is walked whole.
    if (recorded_folder(path)) {
      add_watch(path);
      walk_folder(path, &listed);
    }
  }
}

void Mirror::reconcile(const std::string& path, const Listing* listing, bool walk_new_folder) {
  if (options_.before_host_look) options_.before_host_look(path);
  // The host's folder made anew where the container moved the old one away (the events of what the
  // host put in it read under the old folder's name) is decided before what it holds. Otherwise
  // the copy makes it only on the way to the entry, with nothing recorded of it, and the host's
  // later move or removal of it never reaches the copy.
  if (std::string folder = folder_of(path); !listing && !folder.empty()) {
    bool held;
    {
      std::lock_guard hold(lock_);
      held = folders_held(records_, path);
    }
    if (!held)
      if (auto status = sync::lstat_path(host_, folder); status && S_ISDIR(status->mode)) reconcile(folder);
  }
  std::vector<sync::Frame> frames;
  sync::UniqueFd file;
  std::uint64_t size = 0;
  bool new_folder = false;
  std::optional<std::uint64_t> fetch_first;
  {
    std::lock_guard hold(lock_);
    // The container's entry taken back across a removal on its way is decided on the removal's
    // answer: its record went with the removal, and decided now it would go to the copy as new,
    // where a refusal leaves the container's entry.
    if (taken_back_on_the_way(flight_, path)) return ask_recheck(path);
    // The folder is reached once, for the look at the entry and for the open of a file to send.
    auto at = sync::locate(host_, path);
    auto now = at ? host_entry_at(at->dir, at->name) : std::nullopt;
    if (now && sync::is_ignored(rules_, path, now->kind == EntryKind::directory)) return;
    if (!carried(path, now)) return skip(path);
    auto record = records_.find(path);
    const sync::Entry* listed = nullptr;
    if (listing && reported_since(path)) listing = nullptr;
    if (listing) {
      auto found = listing->find(path);
      if (found != listing->end()) listed = &found->second;
    }
    auto copy_record = listed ? record_of_entry(*listed) : std::nullopt;
    if (record == records_.end() && copy_record) {
      // The copy already holds what the host holds: nothing to send.
      if (now && same_entry(*now, *copy_record)) {
        records_[path] = *now;
        return;
      }
    }
    // Against what both sides agreed on when the mirror last ran: a side that still holds it did
    // not change it.
    if (listing && record != records_.end() && now) {
      bool host_kept = same_entry(record->second, *now);
      if (!listed && host_kept) {
        // Removed in the copy while no mirror ran: removed on the host, but for what the
        // container never saw. A folder is gone once cleared, and what the host makes at its name
        // since is new; a file goes only while it is the one agreed.
        if (now->kind == EntryKind::directory) {
          clear_folder(path);
        } else if (auto removed = remove_expected(host_, path, *now); removed && *removed) {
          erase_subtree(records_, path);
        }
        return;
      }
      if (copy_record && !same_entry(record->second, *copy_record)) {
        // Changed in the copy: its version comes back. Where the host changed it too, the host's
        // is sent after it, and the container's lands beside it as a conflict copy.
        fetch_first = next_id_++;
      }
    }
    std::optional<Record> agreed;
    if (record != records_.end()) agreed = record->second;
    Send step = decide_send({agreed, now, host_written_.contains(path)});
    if (step == Send::nothing) {
      // The host has nothing new: only a version of the copy's may come back, and a folder the
      // container made (written back, so recorded already) is watched from now on, with what the
      // host put in it before the watch looked at.
      if (fetch_first) {
        add_request(flight_, *fetch_first, {Request::fetch, {path}});
      } else if (now && now->kind == EntryKind::directory && !watched(path)) {
        new_folder = true;
      } else {
        return;
      }
    } else if (fetch_first) {
      add_request(flight_, *fetch_first, {Request::fetch, {path}});
    }
    if (step == Send::remove || step == Send::remove_then_create) {
      // Removed first where the host's entry is of another kind: the copy's check of what the
      // container put below an agreed folder then keeps it.
      std::uint64_t id = next_id_++;
      add_request(flight_, id, {Request::remove, {path}, copy_subtree(records_, path)});
      erase_subtree(records_, path);
      frames.push_back(sync::Remove{id, path});
      if (step == Send::remove) host_written_.erase(path);
    }
    if (step == Send::create || step == Send::replace || step == Send::remove_then_create) {
      std::uint64_t id = next_id_++;
      Request request{Request::write, {path}, copy_subtree(records_, path)};
      if (now->kind == EntryKind::directory) {
        auto status = sync::lstat_path(host_, path);
        frames.push_back(sync::Mkdir{id, path, status ? status->mode & 07777 : 0755});
        request.sent = *now;
        new_folder = true;
      } else if (now->kind == EntryKind::symlink) {
        frames.push_back(sync::Symlink{id, path, now->target});
        request.sent = *now;
      } else {
        // Without blocking: a FIFO put in place since the look would hold the sender at its open.
        // A file gone since the look is left to its own event.
        sync::UniqueFd opened(openat(at->dir, at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!opened || fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
          if (frames.empty() && !fetch_first) return;
        } else {
          auto status = sync::status_of(st);
          size = status.size;
          // The Put names what it was decided on: the agreed file it replaces, or nothing where
          // nothing was agreed; the copy refuses it where it holds something else. It puts the
          // file in place whole with the host's time, so the copy's listing matches the host's the
          // next time the mirror starts.
          std::optional<sync::Base> base;
          if (step == Send::replace) base = sync::Base{agreed->size, agreed->mtime_ns};
          frames.push_back(sync::Put{id, path, sync::PutMode::replace, status.mode & 07777, status.mtime_ns, size, base});
          request.sent = Record{EntryKind::file, status.size, status.mtime_ns, {}};
          request.based = base.has_value();
          host_written_.erase(path);
          file = std::move(opened);
          if (!status_.initial_done) status_.files += 1, status_.bytes += size;
        }
      }
      if (request.sent) {
        records_[path] = *request.sent;
        add_request(flight_, id, std::move(request));
      }
    }
  }
  if (fetch_first && !send(sync::Fetch{*fetch_first, path})) return;
  for (const auto& frame : frames)
    if (!send(frame)) return;
  if (file && !send_file_body(file.get(), size)) return;
  if (new_folder && walk_new_folder) {
    add_watch(path);
    walk_folder(path, nullptr);
  }
}

bool Mirror::fetch(const std::string& path) {
  std::uint64_t id;
  {
    std::lock_guard hold(lock_);
    id = next_id_++;
    add_request(flight_, id, {Request::fetch, {path}});
  }
  return send(sync::Fetch{id, path});
}

bool Mirror::send_file_body(int fd, std::uint64_t size) {
  while (size > 0) {
    // A file that shrank is sent at its announced size, padded with zeros.
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, sync::MAX_DATA_CHUNK));
    if (!sent(sync::queue_file_data(agent_.writer, fd, length))) return false;
    size -= length;
  }
  return true;
}

bool Mirror::holds_recorded_file(const std::string& path) {
  auto record = records_.find(path);
  if (record == records_.end() || record->second.kind != EntryKind::file) return false;
  auto now = host_entry(host_, path);
  return now && now->kind == EntryKind::file && same_entry(*now, record->second);
}

void Mirror::send_rename(const std::string& from, const std::string& to, bool folder) {
  std::uint64_t id = 0;
  {
    std::lock_guard hold(lock_);
    if (auto own = own_moves_.find({from, to}); own != own_moves_.end()) {
      // The mirror's own move: its records are set already, and both names are decided again. Only
      // this one is taken: the same move made again has an event of its own.
      own_moves_.erase(own);
    } else if (!records_.contains(from) || sync::is_ignored(rules_, to, false) || !carried(to, std::nullopt)) {
      // A file saved through one written beside it holds what it holds, whatever size and time the
      // record says; the mirror's own temporary files, ignored, land its writes back.
      if (!records_.contains(from) && !sync::is_ignored(rules_, from, false)) note_host_write(to);
    } else if (holds_recorded_file(from)) {
      // The host moved another file than the one recorded at the old name, which stands there
      // still (the container's, written back in the instant after the move). Sent as a move, it
      // would carry the container's file along in the copy; the host's goes as new instead,
      // whatever size and time it shares with the record within one tick of the clock.
      note_host_write(to);
    } else if (!folders_held(records_, to)) {
      // The copy no longer holds a folder above the new name (the container moved it away or
      // removed it meanwhile): a Rename would make it there, with nothing recorded of it. Both
      // names are decided again instead, from what the host holds at each.
    } else {
      Request request{Request::rename, {from, to}, copy_subtree(records_, from)};
      // What the copy holds inside a folder at the new name (a container's file written back into
      // the folder the host moved there since) makes it refuse the move.
      for (auto& record : copy_subtree(records_, to)) {
        if (record.first != to) request.held_below.insert(record.first);
        request.before.push_back(std::move(record));
      }
      move_subtree(records_, from, to);
      id = next_id_++;
      add_request(flight_, id, std::move(request));
    }
  }
  // Watches below a moved folder keep their descriptors; only their paths change. A file's move
  // carries none: a watch at its old name is a folder's made there since.
  if (folder) {
    std::map<std::string, std::string> renamed;
    for (auto& [rest, wd] : take_subtree(watches_, from)) {
      watch_paths_[wd] = to + rest;
      watches_[to + rest] = wd;
      renamed.emplace(from + rest, to + rest);
    }
    // Once for the whole move: a build's folder holds thousands of watched folders.
    carry_own_moves(renamed);
  }
  if (id == 0) {
    reconcile(from);
    reconcile(to);
    return;
  }
  if (options_.before_move_sent) options_.before_move_sent(from);
  if (!send(sync::Rename{id, from, to})) return;
  reconcile(to);
  // Events read with the move name paths as they stood before it: a file saved into the folder
  // just before it moved was looked for under the old path. What lies below is compared again.
  auto status = sync::lstat_path(host_, to);
  if (status && S_ISDIR(status->mode)) walk_folder(to, nullptr);
}

void Mirror::drain_rechecks() {
  if (!send_asked()) return;
  std::set<std::string> paths, retried;
  {
    std::lock_guard hold(lock_);
    // A path with a request in flight waits for its answer: a failed one puts back the records as
    // they stood before it, and a container's change met meanwhile is then compared with those. So
    // does a container's entry taken back across a removal on its way.
    for (auto it = rechecks_.begin(); it != rechecks_.end();) {
      if (busy(flight_, *it) || taken_back_on_the_way(flight_, *it)) {
        ++it;
      } else {
        paths.insert(*it);
        it = rechecks_.erase(it);
      }
    }
    for (auto& path : take_due_retries(flight_, std::chrono::steady_clock::now())) retried.insert(std::move(path));
  }
  // A folder decided again may hold what a crossing left unsure: compared again whole.
  for (const auto& path : paths) {
    if (options_.before_recheck) options_.before_recheck(path);
    reconcile(path);
    auto status = sync::lstat_path(host_, path);
    if (status && S_ISDIR(status->mode)) walk_folder(path, nullptr);
  }
  // A folder's failed change leaves what lies below it unsure too: compared again whole.
  for (const auto& path : retried) {
    reconcile(path);
    auto status = sync::lstat_path(host_, path);
    if (status && S_ISDIR(status->mode)) walk_folder(path, nullptr);
  }
}

bool Mirror::reported_since(const std::string& path) const {
  if (reported_since_listing_.contains(path)) return true;
  for (std::string at = path;; at = folder_of(at)) {
    if (reported_trees_since_listing_.contains(at)) return true;
    if (at.empty()) return false;
  }
}

void Mirror::note_reported_since_listing(const std::string& path, bool below) {
  if (status_.initial_done) return;
  reported_since_listing_.insert(path);
  if (below) reported_trees_since_listing_.insert(path);
}

void Mirror::note_host_write(const std::string& path) {
  auto record = records_.find(path);
  if (record != records_.end() && record->second.kind == EntryKind::file) host_written_.insert(path);
}

void Mirror::retry_later(const std::string& path, const std::string& error) {
  standin::retry_later(flight_, path, std::chrono::steady_clock::now());
  status_.relay_error = fmt::format("the copy did not take {} ({}); tried {} times, trying again", path, error,
                                    flight_.retries[path].failures);
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void Mirror::skip(const std::string& path) {
  if (!skipped_.insert(path).second) return;
  std::string shown = shown_name(path);
  status_.skipped.insert(std::lower_bound(status_.skipped.begin(), status_.skipped.end(), shown), shown);
  std::cerr << "supervisor: " << options_.host.string() << ": left out " << shown
            << ": its name or link target cannot be mirrored (not UTF-8, or a backslash)" << std::endl;
}

void Mirror::ask_recheck(const std::string& path) {
  rechecks_.insert(path);
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void Mirror::settle(const sync::Done& done) {
  auto request = flight_.requests.find(done.id);
  if (request == flight_.requests.end()) return;
  std::vector<std::string> paths = request->second.paths;
  bool failed = !done.error.empty();
  // A write is decided again where the host's moves sent after it took it.
  if (failed && request->second.kind == Request::write) paths[0] = landed_after(flight_, done.id, paths[0]);
  // A write refused with nothing reported: the copy holds something there the mirror has not
  // heard of. Asked for, its answer is decided on like any report of the container's.
  if (failed && request->second.kind == Request::write && request->second.reported.empty()) {
    fetch_moved(paths[0], paths[0]);
    // So are the folders above it that the records hold: a file the copy keeps at one of their
    // names refuses every write below it, and nothing else tells of it.
    for (std::string folder = folder_of(paths[0]); !folder.empty(); folder = folder_of(folder))
      if (auto record = records_.find(folder); record != records_.end() && record->second.kind == EntryKind::directory)
        ask_copy(folder);
  }
  // A refused move leaves at its source what the questions sent after it ask for at its destination,
  // where the copy answers that it holds nothing: they are asked again at the source.
  if (failed)
    for (const auto& path : asked_through_refused(flight_, done.id)) ask_copy(path);
  // A move applied took along the container's entries reported at its source on its way, which
  // the host holds there: the copy holds them at the destination now, and is asked for them there.
  std::vector<std::string> moved_along;
  if (!failed) moved_along = moved_with_source(flight_, records_, done.id);
  // Not applied in the copy (the agent was busy with the container's own change there, or the
  // change failed): the records stand as before it, and the path is decided again, at once where
  // the container's version was reported meanwhile, else after a delay that grows.
  for (const auto& path : settle_answer(flight_, records_, done.id, failed)) ask_recheck(path);
  for (const auto& path : moved_along) ask_copy(path);
  if (failed)
    for (const auto& path : paths) retry_later(path, done.error);
  // The paths that waited for this answer are decided now.
  if (!rechecks_.empty()) {
    std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }
  if (flight_.requests.empty()) answered_.notify_all();
}

void Mirror::run_reader() {
  std::optional<sync::Frame> next;
  while (true) {
    if (!next) {
      auto read = sync::read_frame(agent_.output.get(), agent_.frames);
      if (!read) {
        std::lock_guard hold(lock_);
        status_.relay_connected = false;
        status_.relay_error = "the sync agent's output could not be read: " + short_text(read.error());
        break;
      }
      if (!*read) break;
      next = std::move(**read);
    }
    sync::Frame taken = std::move(*next);
    next.reset();
    auto* frame = &taken;
    {
      // A report or an answer starts the quiet over; the quiet audit's own listing does not.
      std::lock_guard hold(lock_);
      auto* done = std::get_if<sync::Done>(&*frame);
      bool listing = std::holds_alternative<sync::Entry>(*frame) || std::holds_alternative<sync::Notice>(*frame) ||
                     (done && audit_listing_ && done->id == audit_listing_->id);
      if (!listing) note_change();
    }
    if (auto* put = std::get_if<sync::Put>(&*frame)) {
      next = apply_put(*put);
    } else if (auto* done = std::get_if<sync::Done>(&*frame)) {
      std::lock_guard hold(lock_);
      if (audit_listing_ && done->id == audit_listing_->id) {
        audit_listing_->done = true;
        answered_.notify_all();
      } else {
        settle(*done);
      }
    } else if (std::holds_alternative<sync::Mkdir>(*frame) || std::holds_alternative<sync::Remove>(*frame) ||
               std::holds_alternative<sync::Rename>(*frame) || std::holds_alternative<sync::Symlink>(*frame) ||
               std::holds_alternative<sync::Chmod>(*frame)) {
      apply_change(*frame);
    } else if (auto* entry = std::get_if<sync::Entry>(&*frame)) {
      std::lock_guard hold(lock_);
      // The agent answers in order: the audit's listing ends before a later one begins.
      if (audit_listing_ && !audit_listing_->done) audit_listing_->entries[entry->path] = *entry;
      else if (drain_listing_) (*drain_listing_)[entry->path] = *entry;
    } else if (auto* notice = std::get_if<sync::Notice>(&*frame)) {
      std::cerr << "supervisor: sync agent for " << options_.host.string() << ": " << notice->text << std::endl;
    }
    // The watch waits for the quiet with no time set while anything was on its way.
    std::lock_guard hold(lock_);
    if (audit_wake_wanted_ && quiet()) {
      audit_wake_wanted_ = false;
      std::uint64_t one = 1;
      (void)!write(wake_fd_, &one, sizeof one);
    }
  }
  std::lock_guard hold(lock_);
  reader_ended_ = true;
  if (!stopping_) {
    status_.relay_connected = false;
    status_.relay_error = "the sync agent ended";
    status_.state = MirrorState::failed;
    status_.error = "the sync agent ended";
  }
  answered_.notify_all();
}

}  // namespace pemrow::standin
