#include "pemrow-sync/linux/requests.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <utility>

#include "core/sync/proto/os_error.h"
#include "pemrow-sync/fs/dir_cache.h"
#include "pemrow-sync/linux/agreed_check.h"
#include "pemrow-sync/linux/reconcile.h"
#include "pemrow-sync/linux/watches.h"

namespace pemrow::sync {
namespace {

constexpr char CUT_SHORT[] = "the file's bytes were cut short";

template <class... T>
struct Overloaded : T... {
  using T::operator()...;
};
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

Status answer(ServeState& state, std::uint64_t id, const Status& result) { return send_done(state, id, result); }

// Whether two paths differ only in letter case, by the C library's Unicode lower-case mapping.
bool same_but_case(std::string_view a, std::string_view b) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u32string x = code_points(a), y = code_points(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    auto lower = [](char32_t c) -> char32_t {
      if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
      return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

// A folder that stands is kept as it is. A file or link in the way is one the supervisor replaced
// by a folder: only the one agreed on, unchanged, is replaced; one the container made or changed
// makes the request busy. The folder the request names (`named`, not one of its path's folders)
// leaves an entry whose report may not have been read; a link in the way of the path's folders is
// replaced all the same, as no request reaches through a link.
Status make_one_dir(ServeState& state, std::string_view path, std::uint32_t mode, bool named) {
  auto at = locate(state.tree, path);
  if (!at) return fail(at.error());
  auto existing = lstat_at(at->dir, at->name);
  bool making = !existing || !S_ISDIR(existing->mode);
  if (making) {
    if (existing) {
      auto changed = changed_since_agreed(state, path, *existing);
      if (!changed) return fail(changed.error());
      if (*changed || removal_refused(state, path) || !stands_as_recorded(state.known, path, *existing))
        return fail(BUSY);
      if (auto removed = remove_agreed(state, path, *at, named); !removed) return removed;
    }
    if (mkdirat(at->dir, at->name.c_str(), mode & 07777) != 0) {
      int code = errno;
      // The container made an entry at the name, or moved or removed the folder, since the look.
      if (raced_by_container(code)) return busy_after_race(state, {path});
      return fail(os_error(code));
    }
  }
  // The look at the folder tells the owner of one made here too, changed only where it differs.
  auto made = lstat_at(at->dir, at->name);
  if (making && made && (made->uid != state.uid || made->gid != state.gid))
    (void)fchownat(at->dir, at->name.c_str(), state.uid, state.gid, AT_SYMLINK_NOFOLLOW);
  known_insert(state.known, path, {EntryKind::directory, made ? made->mode & 07777 : mode & 07777, 0, 0, {}});
  if (making) return watch_new_folder(state, path, at->dir, at->name);
  return add_watch(state, path);
}

// A container's file where the request needs a folder is never replaced by one: the supervisor may
// have asked for the path below it before the file's report reached it (the container saved it over
// a folder the supervisor still held), and would not know what it was losing. The file stays, what
// is new in it is reported, and the request is busy, to be decided again with the file in hand.
// Only a file of the supervisor's own, which it holds, gives way to a folder.
Status keep_file_in_the_way(ServeState& state, std::string_view path, const FileStatus& seen) {
  if (auto looked = changed_since_agreed(state, path, seen); !looked) return fail(looked.error());
  return fail(BUSY);
}

Status handle_hello(ServeState& state, const Hello& hello) {
  if (hello.version != PROTOCOL_VERSION)
    return fail("supervisor speaks version " + std::to_string(hello.version) + ", this sidecar 1");
  state.uid = hello.uid;
  state.gid = hello.gid;
  state.rules = parse_rules(hello.rules);
  (void)lchown(state.tree.root.c_str(), hello.uid, hello.gid);
  return send_frame(state.out, Hello{PROTOCOL_VERSION, 0, 0, ""});
}

// The agreed folder goes with everything below it, a file through the look back of `remove_agreed`.
Status remove_entry(ServeState& state, std::string_view path) {
  auto at = locate(state.tree, path);
  if (!at) return {};
  return remove_agreed(state, path, *at, false);
}

// A removal answered busy: what the supervisor sent behind it at the path was decided on its going.
Status refuse_removal(ServeState& state, const Remove& request) {
  note_refused_removal(state, request.path);
  return answer(state, request.id, fail(BUSY));
}

Status handle_remove(ServeState& state, const Remove& request) {
  // The next request at a path whose removal was refused: the mark is this one's to set again.
  forget_refused_removal(state, request.path);
  auto keep = must_keep(state, request.path);
  if (!keep) return fail(keep.error());
  if (*keep) return refuse_removal(state, request);
  // What the container put in the folder, reported since no request named it: a folder moved in,
  // whose entries the supervisor has yet to ask for, would go unseen with it. The busy answer comes
  // after those reports, so the removal decided again after it has them in hand, and goes.
  if (report_unread_below(state, request.path)) {
    acknowledge_below(state, request.path);
    return refuse_removal(state, request);
  }
  Status removed = remove_entry(state, request.path);
  if (!removed && removed.error().text == BUSY) return refuse_removal(state, request);
  if (!removed) {
    // A removal cut short (a container adding to the folder meanwhile) leaves part of it: what went
    // is reported gone and what stays is reported, so that the supervisor, told the removal failed,
    // learns what is left. Forgotten, the rest would never be reported. The notifications of what
    // the container did there are read first, or what they tell would be reported twice.
    if (auto drained = read_inotify_events(state); !drained) return drained;
    for (const KnownPath& known : known_paths(state.known))
      if (is_under(known.path, request.path) && known_get(state.known, known.path))
        if (auto done = reconcile_path(state, known.path); !done) return done;
    if (auto st = lstat_path(state.tree, request.path); st && S_ISDIR(st->mode))
      if (auto done = scan_subtree(state, request.path); !done) return done;
    // Cut short by the container's change below (an entry added, moved or put in another's
    // place), with what it left reported: busy, as for any change the supervisor has not seen.
    if (raced_by_container(removed.error().code)) return refuse_removal(state, request);
    return answer(state, request.id, removed);
  }
  known_remove_subtree(state.known, request.path);
  pending_remove_subtree(state.writes, request.path);
  forget_watches(state, request.path);
  return answer(state, request.id, removed);
}

Status finish_rename(ServeState& state, const Rename& request) {
  state.just_renamed.emplace(request.from, request.to);
  known_rename(state.known, request.from, request.to);
  pending_remove_subtree(state.writes, request.from);
  rename_watches(state, request.from, request.to);
  return {};
}

// Whether the agent has reported the rename's source gone: the supervisor then holds nothing to
// move. Until the first Scan nothing is recorded to go by.
bool source_gone(const ServeState& state, const Rename& request) {
  return known_watched(state.known, "") && !known_get(state.known, request.from);
}

// Renames the source over the entry at the destination, a file or a link; false when the entry
// went meanwhile and a plain rename is to be made. A rename over it would replace unseen a
// container's change that landed after the look for unseen changes (a write within the agreed
// file's tick of the clock, or a folder put in its place). So the entry is first taken aside and
// looked at there: not the agreed one (nor one reported that the supervisor may not have read), or
// with the source changed meanwhile, it goes back and the request is busy. The source then moves
// in only where the container has not made a new entry meanwhile (the request is then busy too).
Result<bool> move_over_entry(ServeState& state, const Rename& request, const Located& from, const Located& to) {
  auto aside = take_aside(state, request.to, to);
  if (!aside) return fail(aside.error());
  if (!*aside) return false;  // gone meanwhile: nothing is replaced
  // The notifications read there may tell of a change to the source: it is not the entry the
  // supervisor decided to move.
  if (!(*aside)->unchanged || report_unread(state, request.to) || source_gone(state, request) ||
      reported_in_request(state, request.from) || reported_above(state, request.from)) {
    if (auto given = give_back(state, request.to, to, **aside); !given) return fail(given.error());
    return fail(BUSY);
  }
  int moved = renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: the destination was free a moment ago.
  if (moved != 0 && errno == EINVAL) moved = renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str());
  if (moved != 0) {
    int code = errno;
    // The destination's entry goes back (its move the agent's own), unless the container made a
    // new one there meanwhile.
    if (auto given = give_back(state, request.to, to, **aside); !given) return fail(given.error());
    return fail(raced_by_container(code) ? make_error(BUSY) : os_error(code));
  }
  unlinkat(to.dir, (*aside)->name.c_str(), 0);
  return true;
}

// Whether two names in the tree are one entry: a rename that changes only the letters' case, on a
// file system that ignores case, finds its source at its destination.
bool same_entry(const Located& a, const Located& b) {
  struct stat x, y;
  return fstatat(a.dir, a.name.c_str(), &x, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(b.dir, b.name.c_str(), &y, AT_SYMLINK_NOFOLLOW) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A rename where nothing stands at the destination fails rather than replace what the container
// makes there meanwhile, which is then reported before the answer.
Status rename_into_free_place(ServeState& state, const Rename& request, const Located& from, const Located& to) {
  int moved = renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: the destination was free a moment ago.
  if (moved != 0 && errno == EINVAL) moved = renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str());
  if (moved == 0) return finish_rename(state, request);
  int code = errno;
  // What the container put at the destination meanwhile stays, and is reported before the answer.
  if (code == EEXIST || code == ENOTEMPTY) return busy_after_race(state, {request.to});
  // The container moved or removed the source, or a folder of either end, since the look.
  if (raced_by_container(code)) return busy_after_race(state, {request.from, request.to});
  return fail(os_error(code));
}

// As the host's own rename never replaces a folder that holds entries, nor a folder by a file, the
// destination is replaced only where it is an agreed, unchanged file or link, or an agreed empty
// folder taking a folder; anything else there is the container's, and the request is busy. So is
// an entry reported that the supervisor may not have read: a Rename names no base of it.
Status rename_entry(ServeState& state, const Rename& request) {
  // A source that is gone fails before any folder is made for the destination: the supervisor,
  // told that the rename failed, would never learn of the folders.
  auto source = lstat_path(state.tree, request.from);
  // A source recorded at the look just made is one the container took away since.
  if (!source && known_get(state.known, request.from) && raced_by_container(source.error().code))
    return busy_after_race(state, {request.from});
  if (!source) return fail(source.error());
  if (auto ready = ensure_parents(state, request.to); !ready) return ready;
  auto from = locate(state.tree, request.from);
  if (!from) return fail(from.error());
  auto to = locate(state.tree, request.to);
  if (!to) return fail(to.error());
  auto target = lstat_at(to->dir, to->name);
  if (!target) return rename_into_free_place(state, request, *from, *to);
  if (same_but_case(request.from, request.to) && same_entry(*from, *to)) {
    if (renameat(from->dir, from->name.c_str(), to->dir, to->name.c_str()) != 0) {
      int code = errno;
      if (raced_by_container(code)) return busy_after_race(state, {request.from, request.to});
      return fail(os_error(code));
    }
    return finish_rename(state, request);
  }
  auto keep = must_keep(state, request.to);
  if (!keep) return fail(keep.error());
  if (*keep) return fail(BUSY);
  // The check read the change notifications: a source they report changed or gone is not the one
  // the supervisor decided to move, nor is what stands under its name since.
  if (source_gone(state, request) || reported_in_request(state, request.from)) return fail(BUSY);
  if (S_ISDIR(target->mode)) {
    if (!S_ISDIR(source->mode) || report_unread(state, request.to)) return fail(BUSY);
    // Only an empty folder is replaced; the container may fill it meanwhile.
    if (renameat(from->dir, from->name.c_str(), to->dir, to->name.c_str()) == 0) return finish_rename(state, request);
    int code = errno;
    if (code == ENOTEMPTY || code == EEXIST) return busy_after_race(state, {request.to});
    if (raced_by_container(code)) return busy_after_race(state, {request.from, request.to});
    return fail(os_error(code));
  }
  auto moved = move_over_entry(state, request, *from, *to);
  if (!moved && moved.error().text == BUSY) return busy_after_race(state, {request.to});
  if (!moved) return fail(moved.error());
  if (*moved) return finish_rename(state, request);
  return rename_into_free_place(state, request, *from, *to);
}

Status handle_rename(ServeState& state, const Rename& request) {
  bool known_before = known_get(state.known, request.from).has_value();
  if (auto done = reconcile_path(state, request.from); !done) return done;
  // A source that this look found gone has been reported gone, and the supervisor decides again
  // with that in hand; a file the container makes under its name after the look is another,
  // reported in its turn, and must not be moved as the supervisor's. So is one the look found new.
  if (source_gone(state, request) || (!known_before && known_watched(state.known, "")))
    return answer(state, request.id, fail(BUSY));
  if (auto answered = answer(state, request.id, rename_entry(state, request)); !answered) return answered;
  return read_own_notifications(state, {request.from, request.to});
}

Result<FileStatus> make_link(ServeState& state, const Symlink& request) {
  if (auto ready = ensure_parents(state, request.path); !ready) return fail(ready.error());
  auto at = locate(state.tree, request.path);
  if (!at) return fail(at.error());
  if (auto removed = remove_agreed(state, request.path, *at, true); !removed) {
    // The agreed folder's removal cut short by what the container did below it.
    if (raced_by_container(removed.error().code)) return fail(busy_after_race(state, {request.path}).error());
    return fail(removed.error());
  }
  if (symlinkat(request.target.c_str(), at->dir, at->name.c_str()) != 0) {
    int code = errno;
    if (raced_by_container(code)) return fail(busy_after_race(state, {request.path}).error());
    return fail(os_error(code));
  }
  chown_if_needed(state.tree, state.uid, state.gid, request.path);
  auto st = lstat_at(at->dir, at->name);
  if (!st) return st;
  known_insert(state.known, request.path, {EntryKind::symlink, 0777, st->mtime_ns, 0, request.target});
  st->size = 0;
  return st;
}

Status handle_symlink(ServeState& state, const Symlink& request) {
  auto keep = must_keep(state, request.path);
  if (!keep) return fail(keep.error());
  if (*keep || (removal_refused(state, request.path) && lstat_path(state.tree, request.path)))
    return answer(state, request.id, fail(BUSY));
  return send_done(state, request.id, make_link(state, request));
}

// Sends an Entry for everything the tree holds. A start's listing is what both sides agree on from
// then on, and every folder in it is watched; a live one only tells what the tree holds now.
Status list_tree(ServeState& state, bool start) {
  if (start)
    if (auto watched = add_watch(state, ""); !watched) return watched;
  std::vector<std::string> stack{""};
  Entry entry;
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    for (Listed& listed : list_dir(state, dir)) {
      const FileStatus& st = listed.status;
      entry.path = std::move(listed.path);
      entry.mode = st.mode & 07777;
      entry.mtime_ns = st.mtime_ns;
      entry.size = 0;
      entry.target.clear();
      if (S_ISDIR(st.mode)) {
        stack.push_back(entry.path);
        if (start)
          if (auto watched = add_watch(state, entry.path); !watched) return watched;
        entry.kind = EntryKind::directory;
      } else if (S_ISREG(st.mode)) {
        entry.kind = EntryKind::file;
        entry.size = st.size;
      } else if (S_ISLNK(st.mode)) {
        entry.kind = EntryKind::symlink;
        if (auto at = locate(state.tree, entry.path)) entry.target = read_link_at(at->dir, at->name).value_or("");
      } else {
        entry.kind = EntryKind::other;
      }
      if (auto sent = queue_frame(state.out, entry); !sent) return sent;
      if (start && entry.kind != EntryKind::other)
        known_insert(state.known, entry.path, {entry.kind, entry.mode, entry.mtime_ns, entry.size, entry.target});
    }
  }
  return {};
}

Status handle_scan(ServeState& state, const Scan& request) {
  known_clear(state.known);
  state.refused_removals.clear();
  if (auto listed = list_tree(state, true); !listed) return listed;
  return send_frame(state.out, Done{request.id, 0, 0, ""});
}

Status handle_list(ServeState& state, const List& request) {
  // The changes met so far are reported first: a listing with no report before its answer then
  // holds no change the supervisor has not heard of, but for one made while it is read.
  if (auto drained = read_inotify_events(state); !drained) return drained;
  if (auto listed = list_tree(state, false); !listed) return listed;
  return send_frame(state.out, Done{request.id, 0, 0, ""});
}

Status handle_fetch(ServeState& state, const Fetch& request) {
  auto at = locate_cached(state, request.path);
  std::optional<Base> base;
  if (auto known = known_get(state.known, request.path); known && known->kind == EntryKind::file)
    base = Base{known->size, known->mtime_ns};
  // A file, as most are, is opened at once: its status then comes with the open descriptor.
  if (at) {
    UniqueFd file(openat(at->dir, at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat opened;
    if (file && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode))
      return send_open_file(state, request.id, request.path, std::move(file), opened, base);
  }
  auto st = at ? lstat_at(at->dir, at->name) : Result<FileStatus>(fail(at.error()));
  if (st && S_ISDIR(st->mode)) {
    if (auto sent = send_frame(state.out, Mkdir{request.id, request.path, st->mode & 07777}); !sent) return sent;
    known_insert(state.known, request.path, {EntryKind::directory, st->mode & 07777, 0, 0, {}});
    return {};
  }
  if (st && S_ISREG(st->mode)) return send_file_at(state, request.id, request.path, at->dir, at->name, base);
  if (st && S_ISLNK(st->mode)) {
    std::string target = read_link_at(at->dir, at->name).value_or("");
    if (auto sent = send_frame(state.out, Symlink{request.id, request.path, target}); !sent) return sent;
    known_insert(state.known, request.path, {EntryKind::symlink, 0777, 0, 0, target});
    return {};
  }
  if (auto sent = send_frame(state.out, Remove{request.id, request.path}); !sent) return sent;
  known_remove_subtree(state.known, request.path);
  return {};
}

Status change_owners(ServeState& state) {
  chown_if_needed(state.tree, state.uid, state.gid, "");
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    auto handle = open_beneath(state.tree, dir, O_RDONLY | O_DIRECTORY);
    if (!handle) return fail(handle.error());
    DIR* listing = fdopendir(handle->get());
    if (!listing) return fail(os_error(errno));
    handle->release();
    while (dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir.empty() ? name : dir + "/" + name;
      auto st = lstat_at(dirfd(listing), name);
      if (st && (st->uid != state.uid || st->gid != state.gid))
        (void)fchownat(dirfd(listing), name.c_str(), state.uid, state.gid, AT_SYMLINK_NOFOLLOW);
      bool is_dir = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && st && S_ISDIR(st->mode));
      if (is_dir) stack.push_back(std::move(path));
    }
    closedir(listing);
  }
  return {};
}

Status handle_owner(ServeState& state, const Owner& request) {
  state.uid = request.uid;
  state.gid = request.gid;
  return answer(state, request.id, change_owners(state));
}

Status handle_ignore(ServeState& state, const Ignore& request) {
  state.rules = parse_rules(request.rules);
  for (const KnownPath& known : known_paths(state.known)) {
    if (!is_ignored(state.rules, known.path, known.kind == EntryKind::directory)) continue;
    known_remove_subtree(state.known, known.path);
    forget_watches(state, known.path);
  }
  if (auto watched = add_watch(state, ""); !watched) return watched;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    for (Listed& listed : list_dir(state, dir)) {
      if (!S_ISDIR(listed.status.mode)) continue;
      if (auto watched = add_watch(state, listed.path); !watched) return watched;
      stack.push_back(std::move(listed.path));
    }
  }
  return send_frame(state.out, Done{request.id, 0, 0, ""});
}

}  // namespace

// Answers are queued: a run of requests is answered in one write, before the agent next waits.
Status send_done(ServeState& state, std::uint64_t id, const Result<FileStatus>& result) {
  if (!result) {
    if (auto reported = report_made_parents(state); !reported) return reported;
    return queue_frame(state.out, Done{id, 0, 0, result.error().text});
  }
  return queue_frame(state.out, Done{id, result->mtime_ns, result->size, ""});
}

Status send_done(ServeState& state, std::uint64_t id, const Status& result) {
  if (!result) {
    if (auto reported = report_made_parents(state); !reported) return reported;
    return queue_frame(state.out, Done{id, 0, 0, result.error().text});
  }
  return queue_frame(state.out, Done{id, 0, 0, ""});
}

Status ensure_parents(ServeState& state, std::string_view path) {
  // The path's folder reached beneath the root without a link: every ancestor is a real folder.
  if (path.find('/') == std::string_view::npos || locate(state.tree, path)) return {};
  std::string_view above;  // the folder found or made a step before
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    std::string_view ancestor = path.substr(0, slash);
    auto at = locate(state.tree, ancestor);
    // The folder above, found or made a moment ago, was moved, removed or replaced since.
    if (!at && !above.empty() && raced_by_container(at.error().code)) return busy_after_race(state, {above});
    if (!at) return fail(at.error());
    above = ancestor;
    auto st = lstat_at(at->dir, at->name);
    if (st && S_ISDIR(st->mode)) continue;
    if (st && S_ISREG(st->mode) && !known_is_supervisors(state.known, ancestor)) return keep_file_in_the_way(state, ancestor, *st);
    // A folder recorded here that is gone was moved or removed by the container since the
    // notifications were read. Made anew, it would take the moved folder's records, and what the
    // request brings would land apart from the folder the supervisor holds it in: what became of
    // the folder is reported first, and the request is busy.
    if (auto recorded = known_get(state.known, ancestor); !st && recorded && recorded->kind == EntryKind::directory)
      return busy_after_race(state, {ancestor});
    if (auto made = make_one_dir(state, ancestor, 0755, false); !made) return made;
    state.made_parents.emplace_back(ancestor);
  }
  return {};
}

Status make_dir(ServeState& state, std::string_view path, std::uint32_t mode) {
  if (auto ready = ensure_parents(state, path); !ready) return ready;
  return make_one_dir(state, path, mode, true);
}

namespace {

// The answer to a request comes after every report made before it, of the entry at its path and
// of the folders on its way there, each of which its answer tells of (an entry in the way makes it
// busy): the supervisor decides its next request at those paths with the reports in hand.
void acknowledge_reports(ServeState& state, std::string_view path) {
  while (!path.empty()) {
    known_acknowledge(state.known, path);
    std::size_t slash = path.rfind('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
}

Status handle_request(ServeState& state, const Frame& frame) {
  // Requests that may remove, rename or replace a folder leave no kept folder handle behind. A
  // Mkdir keeps its first look's: the Mkdirs of one folder's children, most often sent one after
  // another, look through one handle (the folder itself is made through a walk after the look).
  bool keeps_folders = std::holds_alternative<Put>(frame) || std::holds_alternative<Fetch>(frame) ||
                       std::holds_alternative<Scan>(frame) || std::holds_alternative<List>(frame) ||
                       std::holds_alternative<Mkdir>(frame);
  if (!keeps_folders) forget_dir_handles(state);
  // The change notifications are read before a request makes or removes anything, as before a
  // Put: the bookkeeping then matches the tree when the change is applied, and what they report
  // is what the supervisor decided without. Otherwise a folder moved away unseen would be made
  // again for the request's path under the moved folder's record and watch, or a folder made at
  // the old name of the agent's own rename taken for the folder moved.
  bool changes_tree = std::holds_alternative<Mkdir>(frame) || std::holds_alternative<Rename>(frame) ||
                      std::holds_alternative<Symlink>(frame) || std::holds_alternative<Remove>(frame);
  if (changes_tree)
    if (auto drained = read_inotify_events(state); !drained) return drained;
  Status handled = std::visit(
      Overloaded{
          [&](const Hello& f) { return handle_hello(state, f); },
          [&](const Put& f) { return begin_put(state, f); },
          [&](const Mkdir& f) -> Status {
            if (auto done = reconcile_path(state, f.path); !done) return done;
            return answer(state, f.id, make_dir(state, f.path, f.mode));
          },
          [&](const Remove& f) { return handle_remove(state, f); },
          [&](const Rename& f) { return handle_rename(state, f); },
          [&](const Symlink& f) { return handle_symlink(state, f); },
          [&](const Scan& f) { return handle_scan(state, f); },
          [&](const List& f) { return handle_list(state, f); },
          [&](const Fetch& f) { return handle_fetch(state, f); },
          [&](const Owner& f) { return handle_owner(state, f); },
          [&](const Ignore& f) { return handle_ignore(state, f); },
          [&](const auto&) -> Status { return fail("unexpected frame from the supervisor"); },
      },
      frame);
  if (!keeps_folders) forget_dir_handles(state);
  // A removal refused marks its path for the request right behind it there alone (a Remove takes
  // the mark itself).
  std::string_view named = std::visit(Overloaded{
      [](const Mkdir& f) { return std::string_view(f.path); },
      [](const Symlink& f) { return std::string_view(f.path); },
      [](const Put& f) { return std::string_view(f.path); },
      [](const Rename& f) { return std::string_view(f.to); },
      [](const auto&) { return std::string_view(); },
  }, frame);
  if (!named.empty()) forget_refused_removal(state, named);
  std::visit(Overloaded{
      [&](const Rename& f) {
        acknowledge_reports(state, f.from);
        acknowledge_reports(state, f.to);
      },
      [&](const Remove& f) { acknowledge_reports(state, f.path); },
      [&](const auto&) { acknowledge_reports(state, named); },
  }, frame);
  return handled;
}

}  // namespace

Status handle_frame(ServeState& state, Frame frame) {
  if (auto* data = std::get_if<Data>(&frame)) return receive_data(state, data->bytes);
  if (state.incoming)
    if (auto finished = finish_put(state, CUT_SHORT); !finished) return finished;
  state.made_parents.clear();
  begin_request(state);
  Status handled = handle_request(state, frame);
  end_request(state);
  return handled;
}

ServeState make_serve_state(std::string root, int inotify_fd, int output_fd, SessionClock now) {
  ServeState state;
  state.tree.root = std::move(root);
  state.rules = parse_rules(DEFAULT_IGNORE);
  state.inotify.reset(inotify_fd);
  state.now = std::move(now);
  state.last_rescan = state.now();
  state.out = make_frame_output(output_fd);
  state.notify_buffer.resize(NOTIFY_BUFFER);
  return state;
}

}  // namespace pemrow::sync
