#include "pemrow-sync/tests/convergence.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "pemrow-sync/agent_child/agent_process.h"
#include "pemrow-sync/tests/frame_mirror.h"

namespace pemrow::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only ends a hung agent; a loaded machine may take seconds where a quiet one takes milliseconds.
constexpr std::chrono::milliseconds HUNG = std::chrono::minutes(4);
constexpr char BUSY_ANSWER[] = "busy: the container is writing this file";
constexpr char QUIET_PROBE[] = "never-made-by-the-convergence-run";

bool at_or_below(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// One path of the supervisor's copy. `reported` is the number of the supervisor's step at which
// the agent's report of this version arrived; 0 for versions of the supervisor's own.
struct Held {
  enum Kind { file, dir, link } kind = file;
  std::uint32_t mode = 0644;
  std::string bytes;  // a file's content or a link's target
  std::uint64_t reported = 0;
  std::int64_t mtime_ns = 0;  // a file's time as the agent stored or reported it: with its size, the base of a Put over it
};

struct Sent {
  Frame request;
  std::uint64_t step = 0;  // when it was sent
};

class Run {
 public:
  Run(std::string agent, std::string work, std::uint64_t seed) : agent_path_(std::move(agent)), random_(seed) {
    std::string templ = work + "/pemrow-sync-convergence-XXXXXX";
    base_ = mkdtemp(templ.data());
    root_ = base_ + "/tree";
    outside_ = base_ + "/outside";
    fs::create_directory(root_);
    fs::create_directory(outside_);
    clock_path_ = base_ + "/clock";
    mkfifo(clock_path_.c_str(), 0600);
    clock_.reset(open(clock_path_.c_str(), O_RDWR | O_CLOEXEC));
    if (const char* trace = std::getenv("CONVERGENCE_TRACE")) {
      trace_.open(trace, std::ios::app);
      trace_ << "seed " << seed << "\n";
    }
  }
  ~Run() {
    agent_ = AgentProcess{};
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  ConvergenceOutcome go(int rounds) {
    auto spawned = spawn_agent(agent_path_, {"serve", root_}, {"PEMROW_SYNC_TEST_CLOCK=" + clock_path_});
    if (!spawned) return failed("the agent did not start: " + spawned.error().text);
    agent_ = std::move(*spawned);
    if (!send(agent_, Hello{1, getuid(), getgid(), ""}) || !next_frame(agent_, HUNG)) return failed("no Hello");
    if (!request_and_wait(Scan{next_id_++})) return outcome_;
    for (round_ = 1; round_ <= rounds && outcome_.ok; ++round_) {
      play_round();
      if (outcome_.ok) answer_everything();
      if (outcome_.ok) settle();
      if (outcome_.ok) compare();
    }
    return outcome_;
  }

 private:
  std::string agent_path_, base_, root_, outside_, clock_path_;
  std::mt19937_64 random_;
  AgentProcess agent_;
  UniqueFd clock_;
  ConvergenceOutcome outcome_;
  int round_ = 0;
  bool with_requests_ = std::getenv("CONVERGENCE_NO_REQUESTS") == nullptr;
  std::uint64_t next_id_ = 1;
  std::uint64_t step_ = 0;       // counts the supervisor's sends and receipts
  std::uint64_t token_ = 0;      // makes every written content unique
  std::map<std::string, Held> copy_;                 // the supervisor's copy
  std::map<std::uint64_t, Sent> in_flight_;
  std::map<std::uint64_t, std::string> pending_bytes_;  // the bytes of the supervisor's Puts in flight
  std::string held_back_;                            // the last bytes of the Put sent last, not sent yet
  std::optional<Put> incoming_;                      // a report whose Data is still coming
  std::string incoming_bytes_;
  std::map<std::string, std::string> container_wrote_;  // path -> last content the container wrote
  std::set<std::string> reported_;                   // every content the agent has reported
  std::set<std::string> supervisor_sent_;            // every content of the supervisor's own Puts
  std::vector<std::string> outputs_;  // the folders unpacks were renamed to
  bool crossing_ = false;            // this round both sides change the same few names
  // Where the container moved folders from under a Remove in flight: request id -> new place.
  std::vector<std::pair<std::uint64_t, std::string>> moved_from_removal_;

  std::vector<std::string> history_;  // the last steps on both sides, for the failure's text
  // Every step of the run as it happens, where CONVERGENCE_TRACE names a file: the history of a
  // failure holds only the last steps, which a build's burst fills with its own.
  std::ofstream trace_;

  void note(const std::string& line) {
    if (trace_.is_open()) trace_ << "round " << round_ << ": " << line << std::endl;
    if (history_.size() == 400) history_.erase(history_.begin());
    history_.push_back(line);
  }

  ConvergenceOutcome failed(const std::string& text) {
    if (outcome_.ok) {
      outcome_.ok = false;
      outcome_.failure = "round " + std::to_string(round_) + ": " + text + "\nlast steps:\n";
      for (const std::string& line : history_) outcome_.failure += "  " + line + "\n";
      // An agent that ended says why on its standard error.
      int status = 0;
      if (agent_.pid > 0 && waitpid(agent_.pid, &status, WNOHANG) == agent_.pid) {
        agent_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome_.failure += "the agent ended with status " + std::to_string(*agent_.exit_status) + ": " +
                            read_errors(agent_) + "\n";
      }
    }
    return outcome_;
  }

  static std::string text_of(const Frame& frame) {
    std::ostringstream out;
    out << "kind " << int(frame_kind(frame));
    std::visit([&](const auto& f) {
      if constexpr (requires { f.id; }) out << " id " << f.id;
      if constexpr (requires { f.path; }) out << " " << f.path;
      if constexpr (requires { f.from; }) out << " " << f.from << " -> " << f.to;
      if constexpr (requires { f.error; }) out << " [" << f.error << "]";
    }, frame);
    return out.str();
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }
  std::string content(const char* who) { return std::string(who) + " " + std::to_string(++token_) + "\n"; }

  // ---- the container's side: the real tree ----

  std::string full(const std::string& rel) const { return root_ + "/" + rel; }

  struct TreePaths {
    std::vector<std::string> dirs;   // the root ("") first
    std::vector<std::string> files;  // links too
  };
  // The tree's folders and files in one walk, sorted so that a seed makes the same choice. The
  // agent may be changing the tree meanwhile: what vanishes during the walk is left out.
  TreePaths tree_paths() const {
    TreePaths paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string rel = it->path().string().substr(root_.size() + 1);
      if (rel.ends_with(".pemrow-sync~")) continue;
      struct stat st;
      if (lstat(it->path().c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) paths.files.push_back(rel);
      else if (S_ISDIR(st.st_mode)) paths.dirs.push_back(rel);
    }
    std::sort(paths.dirs.begin(), paths.dirs.end());
    std::sort(paths.files.begin(), paths.files.end());
    paths.dirs.insert(paths.dirs.begin(), "");
    return paths;
  }

  // Writes the file as a container's process does (open, write, close) and remembers the content
  // when it stands there afterwards: a request of the supervisor's may have replaced it meanwhile.
  void container_write(const std::string& rel, const std::string& bytes, bool append) {
    {
      std::ofstream out(full(rel), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
      out << bytes;
    }
    note("container " + std::string(append ? "appends to " : "writes ") + rel);
    container_wrote(rel, bytes, append);
  }

  // Remembers the file's content as the container's when its write stands there after the close;
  // otherwise a request replaced the file while the container had it open, and its bytes went to
  // the file replaced, as they do for any writer.
  void container_wrote(const std::string& rel, const std::string& bytes, bool append) {
    container_wrote_.erase(rel);
    if (being_removed(rel)) return;
    struct stat st;
    if (lstat(full(rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::ifstream in(full(rel), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string now = text.str();
    if (append ? now.ends_with(bytes) : now == bytes) container_wrote_[rel] = now;
  }

  // A write into a folder that a request of the supervisor's is taking away races the removal, as
  // it would for any process removing a tree: the run leaves it out. Such a folder is one a Remove
  // in flight names, one the container moved out of it meanwhile (the removal follows the folders
  // it has opened), or one a Rename in flight replaces (its `to` is removed first). A write to what
  // a Rename in flight moves races the move as well: it lands before the move or goes along with
  // it, and what it became there is for the comparison of the trees to check.
  bool being_removed(const std::string& rel) {
    std::erase_if(moved_from_removal_, [&](const auto& moved) { return !in_flight_.contains(moved.first); });
    for (const auto& [id, path] : moved_from_removal_)
      if (at_or_below(rel, path)) return true;
    for (const auto& [id, sent] : in_flight_) {
      if (auto* remove = std::get_if<Remove>(&sent.request); remove && at_or_below(rel, remove->path)) return true;
      if (auto* rename = std::get_if<Rename>(&sent.request);
          rename && ((rel != rename->to && at_or_below(rel, rename->to)) || at_or_below(rel, rename->from)))
        return true;
    }
    return false;
  }

  // A removal in flight follows the folders it has opened: a folder moved out of the one it
  // removes, or the one it removes moved along with a folder above it, is being removed where it
  // went. Places outside the tree are named "@" and the folder's name there.
  void removal_moved(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::uint64_t, std::string>> moved;
    for (const auto& [id, sent] : in_flight_)
      if (auto* remove = std::get_if<Remove>(&sent.request)) {
        if (at_or_below(from, remove->path)) moved.emplace_back(id, to);
        else if (at_or_below(remove->path, from)) moved.emplace_back(id, to + remove->path.substr(from.size()));
      }
    for (const auto& [id, path] : moved_from_removal_)
      if (at_or_below(path, from)) moved.emplace_back(id, to + path.substr(from.size()));
    moved_from_removal_.insert(moved_from_removal_.end(), moved.begin(), moved.end());
  }

  // The container's own moves and removals carry its writes along or end them.
  void container_moved(const std::string& from, const std::string& to) {
    if (!to.empty()) removal_moved(from, to);
    std::map<std::string, std::string> moved;
    for (auto it = container_wrote_.begin(); it != container_wrote_.end();) {
      if (at_or_below(it->first, from)) {
        if (!to.empty()) moved[to + it->first.substr(from.size())] = it->second;
        it = container_wrote_.erase(it);
      } else {
        ++it;
      }
    }
    if (!to.empty())
      for (auto it = container_wrote_.begin(); it != container_wrote_.end();)
        it = at_or_below(it->first, to) ? container_wrote_.erase(it) : std::next(it);
    // Moved into a folder a request is taking away, the writes race the removal as writes made
    // there do.
    if (!to.empty() && being_removed(to)) return;
    container_wrote_.insert(moved.begin(), moved.end());
  }

  std::string new_name(const std::string& dir) {
    static const char* names[] = {"a", "b", "c", "src", "out", "x.txt", "notes", "k"};
    for (int tries = 0; tries < 8; ++tries) {
      std::string path = join(dir, std::string(names[pick(8)]) + std::to_string(pick(6)));
      struct stat st;
      if (lstat(full(path).c_str(), &st) != 0) return path;
    }
    return join(dir, "n" + std::to_string(++token_));
  }

  bool is_file(const std::string& rel) const {
    struct stat st;
    return lstat(full(rel).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  // The new file that the latest Put of the supervisor's in flight is making, if any (its bytes
  // may still be coming): the container makes the same file now and then, as two sides that both
  // save a new file do.
  std::optional<std::string> being_created() const {
    for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it)
      if (auto* put = std::get_if<Put>(&it->second.request); put && put->put_mode == PutMode::create) return put->path;
    return std::nullopt;
  }

  // A build's unpacking: many small files written into a folder of its own, which is then renamed
  // into place, now and then over the previous output, which the build removes just before.
  void unpack(const std::string& dir) {
    std::string temp = join(dir, "unpack-" + std::to_string(++token_));
    std::error_code ec;
    if (!fs::create_directory(full(temp), ec)) return;
    note("container unpacks into " + temp);
    std::size_t count = chance(3) ? 500 + pick(1500) : 1 + pick(60);
    for (std::size_t i = 0; i < count; ++i) {
      std::string folder = i % 5 == 4 ? temp + "/lib" + std::to_string(i % 3) : temp;
      fs::create_directory(full(folder), ec);
      container_write(folder + "/o" + std::to_string(i), content("unpacked"), false);
    }
    std::string to = new_name(dir);
    std::erase_if(outputs_, [&](const std::string& out) {
      struct stat st;
      return lstat(full(out).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || at_or_below(temp, out);
    });
    if (!outputs_.empty() && chance(50)) {
      to = outputs_[pick(outputs_.size())];
      note("container removes the previous output " + to);
      fs::remove_all(full(to), ec);
      container_moved(to, "");
    }
    if (rename(full(temp).c_str(), full(to).c_str()) != 0) return;
    note("container renames " + temp + " -> " + to);
    container_moved(temp, to);
    outputs_.push_back(to);
  }

  // Part of an output folder pruned, then the folder renamed, as an incremental build does.
  void prune_and_rename(const std::vector<std::string>& dirs, const std::vector<std::string>& files) {
    if (dirs.size() < 2) return;
    std::string folder = dirs[1 + pick(dirs.size() - 1)];
    std::error_code ec;
    note("container prunes " + folder);
    for (const std::string& path : files)
      if (at_or_below(path, folder) && chance(50) && fs::remove(full(path), ec)) container_moved(path, "");
    std::string into = dirs[pick(dirs.size())];
    if (at_or_below(into, folder)) return;
    std::string to = new_name(into);
    if (rename(full(folder).c_str(), full(to).c_str()) != 0) return;
    note("container renames " + folder + " -> " + to);
    container_moved(folder, to);
  }

  // Both sides at the same few names within one round: files and folders made, removed and
  // renamed there while the other side's changes of them are on their way.
  static constexpr const char* CROSSED[] = {"x", "y", "z"};

  void crossing_container_change() {
    ++outcome_.container_changes;
    std::string name = CROSSED[pick(2)];
    std::string other = CROSSED[pick(3)];
    struct stat st;
    bool folder = lstat(full(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::error_code ec;
    switch (pick(5)) {
      case 0:
        container_write(folder ? name + "/f" : name, content("container"), false);
        break;
      case 1:
        note("container makes folder " + name);
        if (fs::create_directory(full(name), ec)) container_write(name + "/f", content("container"), false);
        break;
      case 2:
        note("container removes " + name);
        fs::remove_all(full(name), ec);
        container_moved(name, "");
        break;
      case 3:
      case 4:
        if (other == name || rename(full(name).c_str(), full(other).c_str()) != 0) return;
        note("container renames " + name + " -> " + other);
        container_moved(name, other);
        // Saved anew under the name it left, as an editor's save through a backup does.
        if (chance(50)) container_write(name, content("container"), false);
        break;
    }
  }

  void crossing_supervisor_change() {
    std::string name = CROSSED[pick(2)];
    std::string other = CROSSED[pick(3)];
    auto held = copy_.find(name);
    bool folder = held != copy_.end() && held->second.kind == Held::dir;
    switch (pick(4)) {
      case 0:
        send_put(folder ? name + "/g" : name, content("supervisor"), 0644);
        break;
      case 1:
        send_request(Mkdir{next_id_++, name, 0755});
        break;
      case 2:
        if (held != copy_.end()) send_request(Remove{next_id_++, name});
        break;
      case 3:
        if (held != copy_.end() && other != name) send_request(Rename{next_id_++, name, other});
        break;
    }
  }

  void container_change() {
    if (crossing_ && chance(70)) return crossing_container_change();
    ++outcome_.container_changes;
    auto [dirs, files] = tree_paths();
    std::string dir = dirs[pick(dirs.size())];
    std::error_code ec;
    switch (pick(15)) {
      case 12:
      case 13:
        unpack(dir);
        break;
      case 14:
        prune_and_rename(dirs, files);
        break;
      case 0:
      case 1: {  // a new file
        std::string path = new_name(dir);
        if (auto made = being_created(); made && chance(50)) path = *made;
        container_write(path, content("container"), false);
        break;
      }
      case 2: {  // a file rewritten as a new file, as editors save
        if (files.empty()) return;
        std::string path = files[pick(files.size())];
        fs::remove(full(path), ec);
        container_write(path, content("container"), false);
        break;
      }
      case 3: {  // a file appended to
        if (files.empty()) return;
        std::string path = files[pick(files.size())];
        if (is_file(path)) container_write(path, content("appended"), true);
        break;
      }
      case 4: {  // a folder, sometimes with a file in it at once
        std::string path = new_name(dir);
        note("container makes folder " + path);
        if (!fs::create_directory(full(path), ec)) return;
        if (chance(50)) container_write(path + "/f", content("container"), false);
        break;
      }
      case 5:
      case 6: {  // a rename of a file or a folder, within the tree
        auto& from_list = chance(50) || dirs.size() < 2 ? files : dirs;
        if (from_list.empty()) return;
        std::string from = from_list[pick(from_list.size())];
        if (from.empty()) return;
        std::string into = dirs[pick(dirs.size())];
        if (at_or_below(into, from)) return;
        std::string to = new_name(into);
        if (rename(full(from).c_str(), full(to).c_str()) != 0) return;
        note("container renames " + from + " -> " + to);
        container_moved(from, to);
        break;
      }
      case 7: {  // a removal
        std::vector<std::string> all = files;
        all.insert(all.end(), dirs.begin() + 1, dirs.end());
        if (all.empty()) return;
        std::string path = all[pick(all.size())];
        note("container removes " + path);
        fs::remove_all(full(path), ec);
        container_moved(path, "");
        break;
      }
      case 8: {  // a temporary file, made and gone
        std::string path = new_name(dir);
        note("container makes and removes " + path);
        std::ofstream(full(path), std::ios::binary) << "scratch";
        fs::remove(full(path), ec);
        break;
      }
      case 9: {  // a mode change
        if (files.empty()) return;
        std::string path = files[pick(files.size())];
        if (!is_file(path)) return;
        static const std::uint32_t modes[] = {0600, 0644, 0755};
        note("container chmods " + path);
        chmod(full(path).c_str(), modes[pick(3)]);
        break;
      }
      case 10: {  // a link
        std::string path = new_name(dir);
        note("container links " + path);
        (void)symlink(("target-" + std::to_string(++token_)).c_str(), full(path).c_str());
        break;
      }
      case 11: {  // a folder moved out of the tree, or one moved back in
        std::vector<std::string> away;
        for (auto it = fs::directory_iterator(outside_, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
          away.push_back(it->path().filename().string());
        std::sort(away.begin(), away.end());
        if (!away.empty() && chance(50)) {
          std::string to = new_name(dir);
          std::string name = away[pick(away.size())];
          if (rename((outside_ + "/" + name).c_str(), full(to).c_str()) != 0) return;
          note("container moves a folder in as " + to);
          container_moved(to, "");
          removal_moved("@" + name, to);
          if (being_removed(to)) break;
          for (auto it = fs::recursive_directory_iterator(full(to), ec); !ec && it != fs::recursive_directory_iterator();
               it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
              std::string rel = fs::relative(it->path(), root_, ec).string();
              // A Put's temporary file that went out with the folder is the agent's, not a write.
              if (rel.ends_with(".pemrow-sync~")) continue;
              std::ifstream in(it->path(), std::ios::binary);
              // A request of the supervisor's may have moved or removed it since the listing.
              if (!in) continue;
              std::ostringstream text;
              text << in.rdbuf();
              container_wrote_[rel] = text.str();
            }
        } else if (dirs.size() > 1) {
          std::string from = dirs[1 + pick(dirs.size() - 1)];
          std::string name = "away" + std::to_string(++token_);
          if (rename(full(from).c_str(), (outside_ + "/" + name).c_str()) != 0) return;
          note("container moves " + from + " out");
          removal_moved(from, "@" + name);
          container_moved(from, "");
        }
        break;
      }
    }
  }

  // ---- the supervisor's side: its copy and its requests ----

  std::vector<std::string> copy_paths(std::optional<Held::Kind> kind) const {
    std::vector<std::string> paths;
    for (const auto& [path, held] : copy_)
      if (!kind || held.kind == *kind) paths.push_back(path);
    return paths;
  }

  void send_request(Frame request) {
    send_held_back();
    std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
      if constexpr (requires { f.id; }) return f.id;
      return 0;
    }, request);
    note("sent " + text_of(request));
    if (!send(agent_, request)) return (void)failed("a request could not be sent");
    if (auto* put = std::get_if<Put>(&request); put && put->size > 0) {
      // Now and then the last bytes wait for the next send, so that the container changes the tree
      // while the Put's bytes are still arriving.
      const std::string& bytes = pending_bytes_.at(id);
      std::size_t now = bytes.size() > 1 && chance(30) ? bytes.size() / 2 : bytes.size();
      if (!send(agent_, Data{bytes.substr(0, now)})) return (void)failed("Data could not be sent");
      held_back_ = bytes.substr(now);
    }
    in_flight_[id] = Sent{std::move(request), ++step_};
    ++outcome_.supervisor_requests;
  }

  void send_held_back() {
    if (held_back_.empty()) return;
    note("sent the rest of the last Put's bytes");
    if (!send(agent_, Data{held_back_})) return (void)failed("Data could not be sent");
    held_back_.clear();
  }


  void send_put(const std::string& path, const std::string& bytes, std::uint32_t mode) {
    std::uint64_t id = next_id_++;
    auto held = copy_.find(path);
    std::optional<Base> base;
    if (held != copy_.end() && held->second.kind == Held::file) base = Base{held->second.bytes.size(), held->second.mtime_ns};
    Put put{id, path, base ? PutMode::replace : PutMode::create, mode, 1'600'000'000'000'000'000 + static_cast<std::int64_t>(token_),
            bytes.size(), base};
    pending_bytes_[id] = bytes;
    supervisor_sent_.insert(bytes);
    send_request(put);
  }

  void supervisor_change() {
    if (crossing_ && chance(70)) return crossing_supervisor_change();
    auto dirs = copy_paths(Held::dir);
    dirs.insert(dirs.begin(), "");
    auto all = copy_paths(std::nullopt);
    std::string dir = dirs[pick(dirs.size())];
    switch (pick(6)) {
      case 0:
      case 1: {  // a file, new or over one the copy holds
        std::string path;
        auto files = copy_paths(Held::file);
        if (!files.empty() && chance(60)) path = files[pick(files.size())];
        else path = join(dir, "h" + std::to_string(pick(8)));
        send_put(path, content("supervisor"), chance(80) ? 0644 : 0755);
        break;
      }
      case 2:
        send_request(Mkdir{next_id_++, join(dir, "hd" + std::to_string(pick(4))), 0755});
        break;
      case 3:
        if (all.empty()) return;
        send_request(Remove{next_id_++, all[pick(all.size())]});
        break;
      case 4:
      case 5: {
        if (all.empty()) return;
        std::string from = all[pick(all.size())];
        std::string into = dirs[pick(dirs.size())];
        if (at_or_below(into, from)) return;
        send_request(Rename{next_id_++, from, join(into, "r" + std::to_string(pick(8)))});
        break;
      }
    }
  }

  void erase_subtree(const std::string& path) {
    for (auto it = copy_.lower_bound(path); it != copy_.end() && it->first.starts_with(path);)
      it = at_or_below(it->first, path) ? copy_.erase(it) : std::next(it);
  }

  bool holds_dir(const std::string& path) const {
    if (path.empty()) return true;
    auto it = copy_.find(path);
    return it != copy_.end() && it->second.kind == Held::dir;
  }

  // Whether a request in flight makes the folder: the agent makes the folders of a request's path,
  // and may report what the container puts in them before it answers the request.
  bool in_flight_makes(const std::string& dir) const {
    for (const auto& [id, sent] : in_flight_) {
      std::string path = std::visit([](const auto& f) -> std::string {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Rename>) return f.to;
        else if constexpr (std::is_same_v<F, Put> || std::is_same_v<F, Mkdir>) return f.path;
        else return "";
      }, sent.request);
      if (!path.empty() && at_or_below(path, dir) && path != dir) return true;
      if (std::holds_alternative<Mkdir>(sent.request) && path == dir) return true;
    }
    return false;
  }

  // The folder of a reported path, made here first when a request in flight makes it there.
  bool folder_for(const std::string& path) {
    std::string dir = parent_of(path);
    if (holds_dir(dir)) return true;
    if (!in_flight_makes(dir)) return false;
    make_parents(path);
    return true;
  }

  void place(const std::string& path, Held held, const char* what) {
    if (!folder_for(path)) return (void)failed(std::string(what) + " of " + path + " before its folder");
    erase_subtree(path);
    copy_[path] = std::move(held);
  }

  void move_subtree(const std::string& from, const std::string& to) {
    std::map<std::string, Held> moved;
    for (auto it = copy_.lower_bound(from); it != copy_.end() && it->first.starts_with(from);) {
      if (at_or_below(it->first, from)) {
        moved[to + it->first.substr(from.size())] = std::move(it->second);
        it = copy_.erase(it);
      } else {
        ++it;
      }
    }
    erase_subtree(to);
    copy_.insert(moved.begin(), moved.end());
  }

  // A report of the agent's, applied to the copy.
  void apply_report(const Frame& frame) {
    std::uint64_t now = ++step_;
    std::visit(
        [&](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, Put>) {
            incoming_ = f;
            incoming_bytes_.clear();
            if (f.size == 0) finish_report();
          } else if constexpr (std::is_same_v<F, Mkdir>) {
            if (holds_dir(f.path)) copy_[f.path].mode = f.mode;
            else place(f.path, Held{Held::dir, f.mode, "", now}, "Mkdir");
          } else if constexpr (std::is_same_v<F, Remove>) {
            erase_subtree(f.path);
          } else if constexpr (std::is_same_v<F, Rename>) {
            if (!copy_.contains(f.from) && in_flight_makes(f.from)) make_parents(f.from + "/-");
            if (!copy_.contains(f.from)) return (void)failed("Rename of " + f.from + ", which the copy lacks");
            if (!folder_for(f.to)) return (void)failed("Rename to " + f.to + " before its folder");
            move_subtree(f.from, f.to);
          } else if constexpr (std::is_same_v<F, Symlink>) {
            place(f.path, Held{Held::link, 0777, f.target, now}, "Symlink");
          } else if constexpr (std::is_same_v<F, Chmod>) {
            auto it = copy_.find(f.path);
            if (it == copy_.end()) return (void)failed("Chmod of " + f.path + ", which the copy lacks");
            it->second.mode = f.mode;
          } else if constexpr (std::is_same_v<F, Overflow> || std::is_same_v<F, Notice>) {
          } else {
            failed("unexpected frame from the agent: kind " + std::to_string(int(frame_kind(frame))));
          }
        },
        frame);
  }

  void finish_report() {
    Put put = std::move(*incoming_);
    incoming_.reset();
    reported_.insert(incoming_bytes_);
    place(put.path, Held{Held::file, put.mode, std::move(incoming_bytes_), step_, put.mtime_ns}, "Put");
  }

  // The container's versions at or below `path` that a request sent at `sent` discards although
  // they were reported only after it was sent: kept as conflict copies.
  void keep_crossed(const std::string& path, std::uint64_t sent, std::vector<std::pair<std::string, Held>>& kept) {
    for (auto it = copy_.lower_bound(path); it != copy_.end() && it->first.starts_with(path); ++it) {
      if (!at_or_below(it->first, path) || it->second.kind != Held::file) continue;
      if (it->second.reported > sent) kept.push_back(*it);
    }
  }

  void conflict_copy(const std::string& path, const Held& held) {
    ++outcome_.conflict_copies;
    std::string dir = parent_of(path);
    if (!holds_dir(dir)) dir = "";
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    send_put(join(dir, name + ".conflict-" + std::to_string(++token_)), held.bytes, held.mode);
  }

  // The agent's answer to a request: its effect joins the copy where it took place.
  void answered(const Done& done) {
    auto it = in_flight_.find(done.id);
    if (it == in_flight_.end()) return;
    Sent sent = std::move(it->second);
    in_flight_.erase(it);
    ++step_;
    std::vector<std::pair<std::string, Held>> kept;
    if (done.error == BUSY_ANSWER) {
      ++outcome_.busy_answers;
      // The container's version stays; the supervisor's own new bytes become the conflict copy.
      if (auto* put = std::get_if<Put>(&sent.request)) conflict_copy(put->path, Held{Held::file, put->mode, pending_bytes_[done.id]});
    } else if (done.error.empty()) {
      std::visit(
          [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Put>) {
              keep_crossed(f.path, sent.step, kept);
              make_parents(f.path);
              place(f.path, Held{Held::file, f.mode, pending_bytes_[done.id], 0, done.mtime_ns}, "the supervisor's Put");
            } else if constexpr (std::is_same_v<F, Mkdir>) {
              make_parents(f.path);
              if (!holds_dir(f.path)) keep_crossed(f.path, sent.step, kept);
              if (!holds_dir(f.path)) place(f.path, Held{Held::dir, f.mode, "", 0}, "the supervisor's Mkdir");
            } else if constexpr (std::is_same_v<F, Remove>) {
              keep_crossed(f.path, sent.step, kept);
              erase_subtree(f.path);
            } else if constexpr (std::is_same_v<F, Rename>) {
              if (!copy_.contains(f.from)) return (void)failed("the agent renamed " + f.from + ", which the copy lacks");
              keep_crossed(f.to, sent.step, kept);
              make_parents(f.to);
              move_subtree(f.from, f.to);
            }
          },
          sent.request);
    }
    pending_bytes_.erase(done.id);
    for (auto& [path, held] : kept) conflict_copy(path, held);
  }

  // As the agent makes a request's missing folders; a non-folder in the way is replaced.
  void make_parents(const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string ancestor = path.substr(0, slash);
      if (!holds_dir(ancestor)) {
        erase_subtree(ancestor);
        copy_[ancestor] = Held{Held::dir, 0755, "", 0};
      }
    }
  }

  // Handles one frame from the agent; false when none came.
  bool receive() {
    // The agent answers a Put only once it has all its bytes.
    send_held_back();
    auto frame = next_frame(agent_, HUNG);
    if (!frame) {
      failed("the agent went quiet or ended: " + read_errors(agent_));
      return false;
    }
    if (incoming_) {
      auto* data = std::get_if<Data>(&*frame);
      if (!data) {
        failed("a frame before the last Data of the report of " + incoming_->path);
        return false;
      }
      incoming_bytes_ += data->bytes;
      if (incoming_bytes_.size() >= incoming_->size) finish_report();
      return true;
    }
    if (!std::holds_alternative<Data>(*frame)) note("got " + text_of(*frame));
    if (auto* done = std::get_if<Done>(&*frame)) answered(*done);
    else if (auto* notice = std::get_if<Notice>(&*frame); notice && notice->text.starts_with("undecodable")) failed(notice->text);
    else apply_report(*frame);
    return true;
  }

  bool request_and_wait(const Frame& request) {
    send_request(request);
    while (outcome_.ok && !in_flight_.empty())
      if (!receive()) return false;
    return outcome_.ok;
  }

  void play_round() {
    int changes = 1 + static_cast<int>(pick(24));
    bool one_read = chance(50);
    crossing_ = chance(25);
    if (one_read) {
      kill(agent_.pid, SIGSTOP);
      note("the agent is stopped, to read the round's changes in one go");
    }
    for (int i = 0; i < changes && outcome_.ok; ++i) {
      if (!with_requests_ || chance(70)) container_change();
      else supervisor_change();
    }
    if (one_read) {
      note("the agent goes on");
      kill(agent_.pid, SIGCONT);
    }
  }

  void answer_everything() {
    while (outcome_.ok && !in_flight_.empty()) receive();
  }

  // Until the agent, its timers run out, has nothing more to say before answering a request that
  // changes nothing: it reads its change events before its input, and answers in order.
  void settle() {
    for (int rounds = 0; rounds < 100 && outcome_.ok; ++rounds) {
      std::uint64_t before = step_;
      probe();
      std::int64_t step = std::chrono::nanoseconds(1s).count();
      if (::write(clock_.get(), &step, sizeof step) != sizeof step) return (void)failed("the clock pipe is closed");
      probe();
      probe();
      // Each probe is one send and one answer; anything more was a report or a conflict copy.
      if (step_ - before == 6) return;
    }
    failed("the agent kept sending");
  }

  void probe() { request_and_wait(Remove{next_id_++, QUIET_PROBE}); }

  static std::string describe_copy(const Held& held) {
    std::ostringstream mode;
    mode << std::oct << held.mode;
    if (held.kind == Held::dir) return "dir " + mode.str();
    if (held.kind == Held::link) return "link -> " + held.bytes;
    return "file " + mode.str() + " [" + held.bytes + "]";
  }

  void compare() {
    std::map<std::string, std::string> copy;
    for (const auto& [path, held] : copy_) copy[path] = describe_copy(held);
    auto tree = list_tree(root_);
    if (tree != copy) return (void)failed("the tree and the supervisor's copy differ:\n" + tree_differences(tree, copy));
    // A write that the container has not itself overwritten, moved away or removed since is
    // reported, whatever became of it later: otherwise a request of the supervisor's replaced it
    // unseen. A folder moved in may bring back the supervisor's own files, whose bytes it has.
    for (const auto& [path, bytes] : container_wrote_)
      if (!reported_.contains(bytes) && !supervisor_sent_.contains(bytes))
        return (void)failed("the container's write of " + path + " was never reported: [" + bytes + "]");
  }
};

}  // namespace

ConvergenceOutcome run_convergence(const std::string& agent, const std::string& work, std::uint64_t seed, int rounds) {
  Run run(agent, work, seed);
  return run.go(rounds);
}

}  // namespace pemrow::sync
