#include "standin/shares/quiet_audit.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>

#include "core/sync/ignore/ignore.h"
#include "standin/shares/host_entry.h"
#include "standin/shares/host_reconcile.h"
#include "standin/shares/mirror.h"
#include "standin/shares/subtree.h"

namespace pemrow::standin {
namespace {

using sync::EntryKind;

std::optional<EntryRecord> at(const std::map<std::string, EntryRecord>& tree, const std::string& path) {
  auto found = tree.find(path);
  if (found == tree.end()) return std::nullopt;
  return found->second;
}

bool same(const std::optional<EntryRecord>& a, const std::optional<EntryRecord>& b) {
  if (!a || !b) return !a && !b;
  return same_entry(*a, *b);
}

bool folder(const std::optional<EntryRecord>& entry) { return entry && entry->kind == EntryKind::directory; }

// Whether a folder above `path` is among `covered`.
bool under_any(const std::string& path, const std::set<std::string>& covered) {
  for (auto slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
    if (covered.contains(path.substr(0, slash))) return true;
    if (slash == 0) break;
  }
  return false;
}

}  // namespace

std::vector<Difference> differences(const EntryTree& host, const EntryTree& copy, const AgreedRecords& records) {
  std::set<std::string> paths;
  for (const auto* tree : {&host, &copy, &records})
    for (const auto& [path, entry] : *tree) paths.insert(path);
  std::vector<Difference> found;
  // The paths below which the decision made there takes everything.
  std::set<std::string> covered;
  for (const auto& path : paths) {
    if (under_any(path, covered)) continue;
    auto on_host = at(host, path), in_copy = at(copy, path), record = at(records, path);
    if (same(on_host, in_copy) && same(on_host, record)) continue;
    Difference difference{path, Apart::both, on_host, in_copy};
    if (same(on_host, in_copy)) difference.apart = Apart::record;
    else if (same(on_host, record)) difference.apart = Apart::copy;
    else if (same(in_copy, record)) difference.apart = Apart::host;
    // The side that changed holds no folder there: what its old folder held goes with the decision.
    bool folder_gone = difference.apart == Apart::record ? !folder(on_host)
                       : difference.apart == Apart::copy ? !folder(in_copy)
                       : difference.apart == Apart::host ? !folder(on_host)
                                                         : false;
    if (folder_gone) covered.insert(path);
    found.push_back(std::move(difference));
  }
  return found;
}

std::string_view kind_shown(const std::optional<EntryRecord>& entry) {
  if (!entry) return "nothing";
  switch (entry->kind) {
    case EntryKind::file: return "file";
    case EntryKind::directory: return "folder";
    case EntryKind::symlink: return "link";
    case EntryKind::other: return "other";
  }
  return "other";
}

void Mirror::note_change() {
  changes_ += 1;
  last_change_ = std::chrono::steady_clock::now();
}

bool Mirror::quiet() const {
  // A retry taken stays counted until a request at its path lands; only one still due waits.
  bool retry_due = next_retry_ms(flight_, std::chrono::steady_clock::now()) >= 0;
  return options_.audit_after.count() > 0 && status_.initial_done && status_.state == MirrorState::mirroring &&
         changes_ != audited_at_ && flight_.requests.empty() && !retry_due && rechecks_.empty() && fetches_.empty() &&
         !audit_listing_;
}

int Mirror::next_wait_ms() {
  std::lock_guard hold(lock_);
  auto now = std::chrono::steady_clock::now();
  int retry = next_retry_ms(flight_, now);
  audit_wake_wanted_ = false;
  if (options_.audit_after.count() <= 0) return retry;
  if (!quiet()) {
    audit_wake_wanted_ = true;
    return retry;
  }
  auto due = audit_due_at();
  int audit = due <= now ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  return retry < 0 ? audit : std::min(retry, audit);
}

std::chrono::steady_clock::time_point Mirror::audit_due_at() const {
  return std::max(last_change_ + options_.audit_after, audit_ended_ + 20 * status_.audit_took);
}

bool Mirror::audit_due() {
  std::lock_guard hold(lock_);
  return quiet() && std::chrono::steady_clock::now() >= audit_due_at();
}

EntryTree Mirror::host_tree() {
  EntryTree tree;
  std::vector<std::string> folders{""};
  while (!folders.empty() && !stopping_) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    auto entries = folder_entries(host_, folder);
    if (!entries) continue;
    for (auto& [name, entry] : *entries) {
      std::string path = join(folder, name);
      if (!carried(path, entry) || sync::is_ignored(rules_, path, entry.kind == sync::EntryKind::directory)) continue;
      if (entry.kind == sync::EntryKind::directory) folders.push_back(path);
      tree.emplace(std::move(path), std::move(entry));
    }
  }
  return tree;
}

void Mirror::audit() {
  auto began = std::chrono::steady_clock::now();
  std::uint64_t id, started;
  {
    std::lock_guard hold(lock_);
    started = changes_;
    audited_at_ = started;
    id = next_id_++;
    audit_listing_.emplace(AuditListing{id, {}, false});
  }
  if (!send(sync::List{id}) || !flush()) return;
  EntryTree host = host_tree();
  Listing listing;
  AgreedRecords records;
  {
    std::unique_lock hold(lock_);
    wait_answered(hold, [&] { return audit_listing_->done || stopping_ || status_.state == MirrorState::failed || reader_ended_; });
    // Cut short, the listing's answer still comes, ahead of any later listing.
    if (!audit_listing_->done) return;
    listing = std::move(audit_listing_->entries);
    audit_listing_.reset();
    // Both sides are looked at over a while: a change met meanwhile makes the compare unsure, and
    // is decided on its own. The next quiet compares again.
    if (changes_ != started || !flight_.requests.empty() || !fetches_.empty() || !rechecks_.empty()) return;
    records = records_;
  }
  if (stopping_) return;
  // The host's events of the walk's time are not read yet: a change among them makes it unsure.
  pollfd events{inotify_fd_, POLLIN, 0};
  if (poll(&events, 1, 0) != 0) return;
  EntryTree copy;
  for (const auto& [path, entry] : listing) {
    auto record = record_of_entry(entry);
    if (record && !sync::is_ignored(rules_, path, entry.kind == sync::EntryKind::directory)) copy.emplace(path, *record);
  }
  auto found = differences(host, copy, records);
  {
    std::lock_guard hold(lock_);
    status_.audits += 1;
    audit_ended_ = std::chrono::steady_clock::now();
    status_.audit_took = std::chrono::duration_cast<std::chrono::microseconds>(audit_ended_ - began);
  }
  for (const auto& difference : found) {
    if (stopping_) return;
    std::cerr << "mirror: " << options_.host.string() << ": quiet audit found " << difference.path << " apart (host "
              << kind_shown(difference.host) << ", copy " << kind_shown(difference.copy) << ")" << std::endl;
    {
      std::lock_guard hold(lock_);
      status_.audit_mends += 1;
    }
    switch (difference.apart) {
      case Apart::record: {
        // Both sides hold the same: only the record was wrong. What lay below a folder neither
        // side holds any more goes from the records with it.
        std::lock_guard hold(lock_);
        if (!difference.host || difference.host->kind != sync::EntryKind::directory) erase_subtree(records_, difference.path);
        if (difference.host) records_[difference.path] = *difference.host;
        note_change();
        break;
      }
      case Apart::copy:
      case Apart::both:
        // The copy's entry as it stands when asked, decided on like the container's report of it.
        if (!fetch(difference.path)) return;
        break;
      case Apart::host:
        reconcile(difference.path);
        break;
    }
  }
}

}  // namespace pemrow::standin
