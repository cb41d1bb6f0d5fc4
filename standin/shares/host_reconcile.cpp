#include "standin/shares/host_reconcile.h"

namespace pemrow::standin {

using sync::EntryKind;

bool same_entry(const EntryRecord& a, const EntryRecord& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == EntryKind::file) return a.size == b.size && a.mtime_ns == b.mtime_ns;
  if (a.kind == EntryKind::symlink) return a.target == b.target;
  return true;
}

namespace {

bool host_changed(const PathFacts& facts) {
  if (!facts.agreed) return facts.host.has_value();
  if (!facts.host) return true;
  return !same_entry(*facts.agreed, *facts.host) || (facts.host->kind == EntryKind::file && facts.host_written);
}

// Two versions that hold the same: folders, links to one target, files of the same bytes.
bool alike(const EntryRecord& host, const EntryRecord& reported, bool same_content) {
  if (host.kind != reported.kind) return false;
  if (reported.kind == EntryKind::directory) return true;
  if (reported.kind == EntryKind::file) return host.size == reported.size && same_content;
  return host.target == reported.target;
}

}  // namespace

Send decide_send(const PathFacts& facts) {
  if (!facts.host) return facts.agreed ? Send::remove : Send::nothing;
  if (!facts.agreed) return Send::create;
  if (facts.host->kind != facts.agreed->kind) return Send::remove_then_create;
  return host_changed(facts) ? Send::replace : Send::nothing;
}

WriteBack decide_write_back(const PathFacts& facts, const std::optional<EntryRecord>& reported, bool same_content) {
  // The mirror's removal on its way takes the container's version from the copy: kept on the host,
  // it goes back. What the container removed too needs nothing.
  // The container reports what was agreed, as far as size and time tell; a file saved again within
  // one tick of the clock at the same size tells only by its bytes, which the host's unchanged file
  // holds (the agreed one, or the host's own on its way to the copy), or by the save its report
  // tells of.
  bool container_kept = reported && facts.agreed && same_entry(*reported, *facts.agreed) &&
                        (reported->kind != EntryKind::file || same_content ||
                         (host_changed(facts) && !facts.container_written));
  if (facts.on_the_way == OnTheWay::removal) {
    if (!reported || container_kept) return WriteBack::agree;
    // The host made something new where it removed the old: both changed.
    if (!facts.host) return WriteBack::restore;
    if (alike(*facts.host, *reported, same_content)) return WriteBack::agree;
    return reported->kind == EntryKind::directory ? WriteBack::host_aside : WriteBack::conflict;
  }
  // The container reports what was agreed (an answer to a question, or a move of it): only the
  // host's side can have changed.
  if (container_kept)
    return facts.on_the_way == OnTheWay::write || host_changed(facts) ? WriteBack::host_newer : WriteBack::agree;
  if (!reported) {
    if (!facts.host) return WriteBack::agree;
    // A write on its way is the host's change, whatever its record says already.
    if (facts.on_the_way == OnTheWay::write || host_changed(facts)) return WriteBack::keep_host;
    return WriteBack::apply;
  }
  bool host_kept = facts.on_the_way == OnTheWay::nothing && !host_changed(facts);
  if (facts.host && alike(*facts.host, *reported, same_content)) {
    // The host's untouched file takes the container's time as well, so that the record names the
    // one version both sides hold and the host's file still matches it.
    return host_kept && reported->kind == EntryKind::file ? WriteBack::apply : WriteBack::agree;
  }
  if (host_kept || !facts.host) return WriteBack::apply;
  if (reported->kind == EntryKind::directory) return WriteBack::host_aside;
  return WriteBack::conflict;
}

}  // namespace pemrow::standin
