// A request that replaces, removes or renames over an entry first checks that the entry is still the
// one both sides last agreed on, since that is what the supervisor decided from. Where the
// container changed it meanwhile, the request answers busy, touches nothing, and the container's
// version is reported before the answer, for the supervisor to decide again.
//
// The container comes in at the one moment no report can have told the supervisor of its change:
// the agent is held just as it has read the request, before it looks at anything.

#include <sys/stat.h>
#include <sys/syscall.h>

#include <functional>
#include <map>

#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/tests/frame_mirror.h"
#include "pemrow-sync/tests/session_fixture.h"
#include "pemrow-sync/tests/syscall_hold.h"

namespace pemrow::sync {
namespace {

constexpr char BUSY[] = "busy: the container is writing this file";

// What the frames report of each path, the last report winning: a file's bytes, "dir", "gone", or
// a link's "-> target".
std::map<std::string, std::string> reports_of(const std::vector<Frame>& frames) {
  std::map<std::string, std::string> reported;
  std::string* filling = nullptr;
  for (const Frame& frame : frames) {
    if (auto* p = std::get_if<Put>(&frame)) (filling = &reported[p->path])->clear();
    else if (auto* d = std::get_if<Data>(&frame); d && filling) *filling += d->bytes;
    else if (auto* m = std::get_if<Mkdir>(&frame)) reported[m->path] = "dir";
    else if (auto* r = std::get_if<Remove>(&frame)) reported[r->path] = "gone";
    else if (auto* s = std::get_if<Symlink>(&frame)) reported[s->path] = "-> " + s->target;
    else if (auto* n = std::get_if<Rename>(&frame)) reported[n->from] = "gone", reported[n->to] = "from " + n->from;
    else if (auto* c = std::get_if<Chmod>(&frame)) {
      std::ostringstream mode;
      mode << "mode " << std::oct << c->mode;
      reported[c->path] = mode.str();
    }
  }
  return reported;
}

using Reports = std::map<std::string, std::string>;
using Stays = std::map<std::string, std::string>;  // path -> entry_text of what stands there after

// The bytes of each file reported at the path, in their order.
std::vector<std::string> files_reported(const std::vector<Frame>& frames, const std::string& path) {
  std::vector<std::string> files;
  std::string* filling = nullptr;
  for (const Frame& frame : frames) {
    if (auto* p = std::get_if<Put>(&frame)) filling = p->path == path ? &files.emplace_back() : nullptr;
    else if (auto* d = std::get_if<Data>(&frame); d && filling) *filling += d->bytes;
  }
  return files;
}

struct Answer {
  Done done;
  std::map<std::string, std::string> reported_first;  // reported before the answer
  std::vector<Frame> frames_first;
};

class OverwriteChecks : public SyncSession {
 protected:
  // The tree laid out anew and agreed on by a Scan.
  void fresh(const std::function<void()>& lay_out) {
    agent = AgentProcess{};
    for (auto& entry : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(entry.path());
    lay_out();
    start();
    request(Scan{1});
  }

  // The (size, time) the agent recorded for a file at the last Scan, read as it stands now.
  Base agreed_base(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(lstat(at(rel).c_str(), &st), 0) << rel;
    return Base{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }

  // Sends the request; `change` runs while the agent is held just after it read the request, and
  // `bytes` follow a Put once it goes on. Then takes the answer as `answer_to` does.
  // With `at_the_move`, the agent is held instead on its way into its first move of an entry.
  Answer send_held(const Frame& request, const std::function<void()>& change, const std::string& bytes = {},
                   bool at_the_move = false) {
    std::vector<std::uint8_t> encoded;
    encode_frame(encoded, request);
    {
      SyscallHold hold(agent.pid);
      EXPECT_TRUE(hold.attached()) << "the agent cannot be traced here";
      EXPECT_TRUE(send_raw(agent, encoded));
      if (at_the_move) {
        EXPECT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never moved anything";
      } else {
        EXPECT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(encoded.size()))) << "the agent never read the request";
      }
      if (change) change();
    }
    if (!bytes.empty()) {
      EXPECT_TRUE(send(agent, Data{bytes}));
    }
    std::uint64_t id = std::visit([](const auto& f) -> std::uint64_t {
      if constexpr (requires { f.id; }) return f.id;
      return 0;
    }, request);
    return answer_to(id);
  }

  // Collects what comes before the answer to the request, and checks that nothing more comes once
  // the timers ran out: the agent's own writes are never reported.
  Answer answer_to(std::uint64_t id) {
    std::vector<Frame> before;
    Answer answer;
    while (auto frame = next_frame(agent, HUNG)) {
      if (auto* done = std::get_if<Done>(&*frame); done && done->id == id) {
        answer.done = *done;
        break;
      }
      before.push_back(*frame);
    }
    answer.reported_first = reports_of(before);
    answer.frames_first = std::move(before);
    for (const Frame& later : frames_after_timers(PENDING_DUE_AGE)) {
      ADD_FAILURE() << "reported later: " << describe(later);
    }
    return answer;
  }

  std::string entry(const std::string& rel) const { return entry_text(at(rel)); }

  // The request of id 2 answers busy, the container's changes reported before, and leaves them.
  Answer expect_busy(const Reports& reported_first, const Stays& stays) {
    Answer answer = answer_to(2);
    EXPECT_EQ(answer.done.error, BUSY);
    EXPECT_EQ(answer.reported_first, reported_first);
    for (const auto& [path, text] : stays) EXPECT_EQ(entry(path), text) << path;
    return answer;
  }

  // Each case on the tree laid out anew: its request, held as it is read (or at the move), then
  // its answer, what was reported before it, and what stands after.
  template <class Case>
  void run_cases(const std::vector<Case>& cases, const std::function<void()>& lay_out) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fresh(lay_out);
      if (c.before) {
        c.before(root);
        EXPECT_FALSE(frames_before_round_trip().empty()) << "the earlier change was not reported";
      }
      Answer answer = send_held(c.request({}), [&] { if (c.change) c.change(root); }, {}, c.at_the_move);
      EXPECT_EQ(answer.done.error, c.answer);
      EXPECT_EQ(answer.reported_first, c.reported_first);
      for (const auto& [path, text] : c.stays) EXPECT_EQ(entry(path), text) << path;
    }
  }
};

struct Case {
  const char* what;
  std::function<Frame(const Base& agreed_t)> request;  // the agreed base of "t" in hand
  std::function<void(const std::string& root)> change;  // the container's, as the request is read
  const char* answer;
  Reports reported_first;
  Stays stays;
  // A change reported before the request, which the supervisor sent before it read the report.
  std::function<void(const std::string& root)> before = {};
  bool at_the_move = false;  // the container comes in just before the agent's move instead
};

// A Put of a new file at d/n with its bytes, as the supervisor sends it.
std::vector<std::uint8_t> put_of_new_file(std::size_t size) {
  std::vector<std::uint8_t> put, data;
  encode_frame(put, Put{2, "d/n", PutMode::replace, 0644, 1'000'000'000, size, std::nullopt});
  encode_frame(data, Data{std::string(size, 's')});
  put.insert(put.end(), data.begin(), data.end());
  return put;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A Put replaces only the file its base names, and a Put without a base only where nothing is.
TEST_F(OverwriteChecks, APutWritesOnlyOverTheVersionItsBaseNames) {
  const std::string mine = "supervisor's";
  auto put = [&](const char* path, PutMode mode, std::optional<Base> base) {
    return Put{2, path, mode, 0644, 1'000'000'000, mine.size(), base};
  };
  std::vector<Case> cases = {
      {"over the agreed file", [&](const Base& b) { return put("t", PutMode::replace, b); }, nullptr, "", {},
       {{"t", "file 644 [supervisor's]"}}},
      {"in place over the agreed file", [&](const Base& b) { return put("t", PutMode::in_place, b); }, nullptr, "", {},
       {{"t", "file 644 [supervisor's]"}}},
      {"with the base of a version the container's reported write replaced",
       [&](const Base& b) { return put("t", PutMode::replace, b); }, nullptr, BUSY, {},
       {{"t", "file 644 [container's]"}}, [](const std::string& r) { write_file(r + "/t", "container's"); }},
      {"over a file rewritten to the base's size and time as the Put came",
       [&](const Base& b) { return put("t", PutMode::replace, b); },
       [](const std::string& r) {
         struct stat st;
         ASSERT_EQ(lstat((r + "/t").c_str(), &st), 0);
         write_file(r + "/t", "new");
         timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (r + "/t").c_str(), times, 0), 0);
       },
       BUSY, {{"t", "new"}}, {{"t", "file 644 [new]"}}},
      {"in place over a file written as the Put came", [&](const Base& b) { return put("t", PutMode::in_place, b); },
       [](const std::string& r) { write_file(r + "/t", "container's"); }, BUSY, {{"t", "container's"}},
       {{"t", "file 644 [container's]"}}},
      {"over a file the container replaced by a folder as the Put came",
       [&](const Base& b) { return put("t", PutMode::replace, b); },
       [](const std::string& r) {
         ASSERT_EQ(unlink((r + "/t").c_str()), 0);
         ASSERT_EQ(mkdir((r + "/t").c_str(), 0755), 0);
         write_file(r + "/t/x", "inside");
       },
       BUSY, {{"t", "dir"}, {"t/x", "inside"}}, {{"t", "dir 755"}, {"t/x", "file 644 [inside]"}}},
      {"over a file the container removed as the Put came", [&](const Base& b) { return put("t", PutMode::replace, b); },
       [](const std::string& r) { ASSERT_EQ(unlink((r + "/t").c_str()), 0); }, BUSY, {{"t", "gone"}}, {{"t", "gone"}}},
      {"without a base where nothing is", [&](const Base&) { return put("n", PutMode::create, std::nullopt); }, nullptr,
       "", {}, {{"n", "file 644 [supervisor's]"}}},
      {"without a base where the container reported a file of its own",
       [&](const Base&) { return put("n", PutMode::create, std::nullopt); }, nullptr, BUSY, {},
       {{"n", "file 644 [container's]"}}, [](const std::string& r) { write_file(r + "/n", "container's"); }},
      {"without a base where the container made a file as the Put came",
       [&](const Base&) { return put("n", PutMode::create, std::nullopt); },
       [](const std::string& r) { write_file(r + "/n", "container's"); }, BUSY, {{"n", "container's"}},
       {{"n", "file 644 [container's]"}}},
  };
  // Where the container has just made a folder of the name, whatever way of writing is asked for.
  for (PutMode mode : {PutMode::create, PutMode::replace, PutMode::in_place})
    cases.push_back({"without a base where the container made a folder with a file in it as the Put came",
                     [&, mode](const Base&) { return put("n", mode, std::nullopt); },
                     [](const std::string& r) {
                       ASSERT_EQ(mkdir((r + "/n").c_str(), 0755), 0);
                       write_file(r + "/n/x", "inside");
                     },
                     BUSY, {{"n", "dir"}, {"n/x", "inside"}}, {{"n", "dir 755"}, {"n/x", "file 644 [inside]"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] { write(at("t"), "old"); });
    Base agreed = agreed_base("t");
    if (c.before) {
      c.before(root);
      EXPECT_FALSE(frames_before_round_trip().empty()) << "the earlier change was not reported";
    }
    Answer answer = send_held(c.request(agreed), c.change ? std::function<void()>([&] { c.change(root); }) : nullptr, mine);
    EXPECT_EQ(answer.done.error, c.answer);
    EXPECT_EQ(answer.reported_first, c.reported_first);
    for (const auto& [path, text] : c.stays) EXPECT_EQ(entry(path), text) << path;
    for (const char* p : {".t.pemrow-sync~", ".n.pemrow-sync~"}) EXPECT_FALSE(exists(at(p))) << p;
  }
}


// A Rename never destroys what stands at its destination: only an agreed, unchanged file or an
// agreed empty folder (for a folder) is replaced, as the host's own rename would. What the
// container made or changed there and the agent reported is not agreed yet: a Rename names no base,
// and the supervisor may have sent it before it read the report.
TEST_F(OverwriteChecks, ARenameReplacesOnlyAnAgreedFileOrEmptyFolder) {
  auto lay_out = [&] {
    write(at("a"), "source");
    std::filesystem::create_directories(at("src"));
    write(at("src/y"), "in src");
    std::filesystem::create_directories(at("d"));
    write(at("d/x"), "inside");
    std::filesystem::create_directories(at("e"));
    write(at("f"), "agreed");
  };
  auto rename = [](const char* from, const char* to) { return [=](const Base&) { return Frame(Rename{2, from, to}); }; };
  auto container_file = [](const char* rel) {
    return [=](const std::string& r) { write_file(r + "/" + rel, "container's"); };
  };
  auto container_folder = [](const std::string& r) {
    ASSERT_EQ(mkdir((r + "/n").c_str(), 0755), 0);
    write_file(r + "/n/z", "made");
  };
  std::vector<Case> cases = {
      {"a folder over an agreed folder that holds entries", rename("src", "d"), nullptr, BUSY, {},
       {{"d/x", "file 644 [inside]"}, {"src/y", "file 644 [in src]"}}},
      {"a file over an agreed folder that holds entries", rename("a", "d"), nullptr, BUSY, {},
       {{"d/x", "file 644 [inside]"}, {"a", "file 644 [source]"}}},
      {"a file over an agreed empty folder", rename("a", "e"), nullptr, BUSY, {},
       {{"e", "dir 755"}, {"a", "file 644 [source]"}}},
      {"a folder over an agreed empty folder", rename("src", "e"), nullptr, "", {},
       {{"e/y", "file 644 [in src]"}, {"src", "gone"}}},
      {"a file over the agreed file", rename("a", "f"), nullptr, "", {}, {{"f", "file 644 [source]"}, {"a", "gone"}}},
      {"a file over the agreed file rewritten as the Rename came", rename("a", "f"), container_file("f"), BUSY,
       {{"f", "container's"}}, {{"f", "file 644 [container's]"}, {"a", "file 644 [source]"}}},
      {"a file to a name the container made a file at as the Rename came", rename("a", "n"), container_file("n"), BUSY,
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}, {"a", "file 644 [source]"}}},
      {"a folder to a name the container made a folder at as the Rename came", rename("src", "n"), container_folder,
       BUSY, {{"n", "dir"}, {"n/z", "made"}}, {{"n/z", "file 644 [made]"}, {"src/y", "file 644 [in src]"}}},
      {"a file to a free name the container makes a file at just before the move", rename("a", "n"),
       container_file("n"), BUSY, {{"n", "container's"}}, {{"n", "file 644 [container's]"}, {"a", "file 644 [source]"}},
       {}, true},
      {"a folder to a free name the container makes a folder at just before the move", rename("src", "n"),
       container_folder, BUSY, {{"n", "dir"}, {"n/z", "made"}}, {{"n/z", "file 644 [made]"}, {"src/y", "file 644 [in src]"}},
       {}, true},
      {"a file over the agreed file the container rewrote and reported", rename("a", "f"), nullptr, BUSY, {},
       {{"f", "file 644 [container's]"}, {"a", "file 644 [source]"}}, container_file("f")},
      {"a file over a file the container made and reported", rename("a", "n"), nullptr, BUSY, {},
       {{"n", "file 644 [container's]"}, {"a", "file 644 [source]"}}, container_file("n")},
      {"a file over a file the container moved there and reported", rename("a", "n"), nullptr, BUSY, {},
       {{"n", "file 644 [in src]"}, {"a", "file 644 [source]"}},
       [](const std::string& r) { std::filesystem::rename(r + "/src/y", r + "/n"); }},
      {"a folder over an empty folder the container made and reported", rename("src", "n"), nullptr, BUSY, {},
       {{"n", "dir 755"}, {"src/y", "file 644 [in src]"}},
       [](const std::string& r) { ASSERT_EQ(mkdir((r + "/n").c_str(), 0755), 0); }},
  };
  run_cases(cases, lay_out);
}

// Removing, linking or making a folder over an entry the container changed or made since it was
// agreed leaves it, reported; an agreed file is replaced by a folder or a link. A link or a folder
// names no base either: one sent before the supervisor read the report of the container's entry
// leaves that entry too.
TEST_F(OverwriteChecks, RemovalsLinksAndFoldersOverAnEntryTouchOnlyTheAgreedOne) {
  auto lay_out = [&] { write(at("f"), "agreed"); };
  auto rewrite = [](const char* rel) { return [=](const std::string& r) { write_file(r + "/" + rel, "container's"); }; };
  auto frame = [](Frame f) { return [=](const Base&) { return f; }; };
  std::vector<Case> cases = {
      {"a removal of a file rewritten as it came", frame(Remove{2, "f"}), rewrite("f"), BUSY, {{"f", "container's"}},
       {{"f", "file 644 [container's]"}}},
      {"a removal of a file the container removed as it came", frame(Remove{2, "f"}),
       [](const std::string& r) { ASSERT_EQ(unlink((r + "/f").c_str()), 0); }, "", {{"f", "gone"}}, {{"f", "gone"}}},
      {"a link over a file rewritten as it came", frame(Symlink{2, "f", "elsewhere"}), rewrite("f"), BUSY,
       {{"f", "container's"}}, {{"f", "file 644 [container's]"}}},
      {"a link over the agreed file", frame(Symlink{2, "f", "elsewhere"}), nullptr, "", {}, {{"f", "link -> elsewhere"}}},
      {"a link where the container made a file as it came", frame(Symlink{2, "n", "elsewhere"}), rewrite("n"), BUSY,
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}}},
      {"a folder over a file rewritten as it came", frame(Mkdir{2, "f", 0755}), rewrite("f"), BUSY,
       {{"f", "container's"}}, {{"f", "file 644 [container's]"}}},
      {"a folder over the agreed file", frame(Mkdir{2, "f", 0755}), nullptr, "", {}, {{"f", "dir 755"}}},
      {"a folder where the container made a file as it came", frame(Mkdir{2, "n", 0755}), rewrite("n"), BUSY,
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}}},
      {"a folder below a file rewritten as it came", frame(Mkdir{2, "f/sub", 0755}), rewrite("f"), BUSY,
       {{"f", "container's"}}, {{"f", "file 644 [container's]"}}},
      {"a file below a file rewritten as it came", frame(Put{2, "f/sub", PutMode::create, 0644, 0, 0, std::nullopt}),
       rewrite("f"), BUSY, {{"f", "container's"}}, {{"f", "file 644 [container's]"}}},
      {"a folder over the agreed file the container rewrote and reported", frame(Mkdir{2, "f", 0755}), nullptr, BUSY, {},
       {{"f", "file 644 [container's]"}}, rewrite("f")},
      {"a folder where the container made and reported a file", frame(Mkdir{2, "n", 0755}), nullptr, BUSY, {},
       {{"n", "file 644 [container's]"}}, rewrite("n")},
      {"a link where the container made and reported a file", frame(Symlink{2, "n", "elsewhere"}), nullptr, BUSY, {},
       {{"n", "file 644 [container's]"}}, rewrite("n")},
      {"a link where the container made and reported a folder with a file in it", frame(Symlink{2, "n", "elsewhere"}),
       nullptr, BUSY, {}, {{"n", "dir 755"}, {"n/x", "file 644 [inside]"}},
       [](const std::string& r) {
         ASSERT_EQ(mkdir((r + "/n").c_str(), 0755), 0);
         write_file(r + "/n/x", "inside");
       }},
  };
  run_cases(cases, lay_out);
}

// A request below a name the container has made a file of (its folder moved away, a file saved in
// its place) was sent by a supervisor that still held the folder there: a folder made for it would
// take the container's file, reported or not. The request is busy and the file stays; what was not
// yet reported is reported before the answer. A file agreed from the start is no different: a
// supervisor that knows it removes it before it makes a folder in its place. Only a file the
// supervisor put itself, and holds, gives way to the folder. The container comes in
// before the request (its change reported first), as the request is read, or just after the
// request's first look.
TEST_F(OverwriteChecks, ARequestBelowAFileNeverMakesAFolderOverIt) {
  auto lay_out = [&] {
    std::filesystem::create_directories(at("b"));
    write(at("b/old"), "in b");
    write(at("a"), "source");
    write(at("f"), "agreed");
  };
  auto saved_over_the_folder = [&] {
    ASSERT_EQ(rename(at("b").c_str(), (outside + "/b").c_str()), 0);
    write_file(at("b"), "container's");
  };
  enum class When { reported_before, as_it_is_read, after_the_first_look };
  std::vector<Frame> requests = {
      Put{2, "b/x", PutMode::create, 0644, 1'000'000'000, 0, std::nullopt},
      Put{2, "b/x", PutMode::replace, 0644, 1'000'000'000, 0, std::nullopt},
      Mkdir{2, "b/y", 0755},
      Mkdir{2, "b/y/z", 0755},
      Symlink{2, "b/l", "elsewhere"},
      Rename{2, "a", "b/a"},
  };
  const Reports reported_as_it_comes = {{"b", "container's"}};
  for (When when : {When::reported_before, When::as_it_is_read, When::after_the_first_look})
    for (const Frame& request : requests) {
      // A Put's first look is at the file it writes, its folders already reached.
      if (when == When::after_the_first_look && std::holds_alternative<Put>(request)) continue;
      SCOPED_TRACE(describe(request) + (when == When::reported_before ? ", reported before"
                                        : when == When::as_it_is_read ? ", as it is read"
                                                                      : ", after the first look"));
      fresh(lay_out);
      std::filesystem::remove_all(outside + "/b");
      Answer answer;
      if (when == When::reported_before) {
        saved_over_the_folder();
        EXPECT_EQ(reports_of(frames_before_round_trip()), reported_as_it_comes);
        EXPECT_TRUE(send(agent, request));
        answer = answer_to(2);
      } else if (when == When::as_it_is_read) {
        answer = send_held(request, saved_over_the_folder);
      } else {
        {
          SyscallHold hold(agent.pid);
          ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
          ASSERT_TRUE(send(agent, request));
          ASSERT_TRUE(hold.until_leaving(LOOK_CALLS)) << "the agent never looked";
          saved_over_the_folder();
        }
        answer = answer_to(2);
      }
      EXPECT_EQ(answer.done.error, BUSY);
      EXPECT_EQ(answer.reported_first, when == When::reported_before ? Reports{} : reported_as_it_comes);
      EXPECT_EQ(entry("b"), "file 644 [container's]");
      EXPECT_EQ(entry("a"), "file 644 [source]");
      EXPECT_EQ(list_tree(outside + "/b"), (std::map<std::string, std::string>{{"old", "file 644 [in b]"}}));
    }
  // Below the file agreed at the Scan.
  for (const Frame& request : requests) {
    Frame below_f = std::visit([](auto f) -> Frame {
      using F = decltype(f);
      if constexpr (std::is_same_v<F, Rename>) f.to = "f/a";
      else if constexpr (requires { f.path; }) f.path = "f" + f.path.substr(1);
      return f;
    }, request);
    SCOPED_TRACE(describe(below_f));
    fresh(lay_out);
    EXPECT_TRUE(send(agent, below_f));
    expect_busy({}, {{"f", "file 644 [agreed]"}, {"a", "file 644 [source]"}});
  }
  // A file the supervisor put is its own, and gives way to the folder; once the container has
  // written to it, it is the container's.
  for (bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "the supervisor's file, rewritten by the container" : "the supervisor's file");
    fresh(lay_out);
    const std::string mine = "supervisor's";
    EXPECT_EQ(send_held(Put{2, "s", PutMode::create, 0644, 1'000'000'000, mine.size(), std::nullopt}, nullptr, mine).done.error, "");
    if (rewritten) {
      write_file(at("s"), "container's");
      EXPECT_EQ(reports_of(frames_before_round_trip()), (Reports{{"s", "container's"}}));
    }
    EXPECT_EQ(request(Mkdir{3, "s/sub", 0755}).error, rewritten ? BUSY : "");
    EXPECT_EQ(entry("s"), rewritten ? "file 644 [container's]" : "dir 755");
  }
}

// A change that lands after the request's first look at its path is still seen before anything is
// replaced: a write to the agreed file's size within its tick of the clock, which only its
// notification tells of, or a removal, which is reported as it is and not from the stale look.
// The agent is held on its way back from its first look.
TEST_F(OverwriteChecks, AChangeJustAfterTheFirstLookIsSeenBeforeAnythingIsReplaced) {
  struct Held {
    Frame request;
    std::function<void(const std::string& root, const struct stat& agreed)> change;
    Reports reported_first;
    Stays stays;
  };
  auto rewrite = [](const std::string& r, const struct stat& agreed) {
    write_file(r + "/t", "new");
    timespec times[2] = {agreed.st_atim, agreed.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (r + "/t").c_str(), times, 0), 0);
  };
  std::vector<Held> cases = {
      {Mkdir{2, "t", 0755}, rewrite, {{"t", "new"}}, {{"t", "file 644 [new]"}}},
      {Symlink{2, "t", "elsewhere"}, rewrite, {{"t", "new"}}, {{"t", "file 644 [new]"}}},
      {Remove{2, "t"}, rewrite, {{"t", "new"}}, {{"t", "file 644 [new]"}}},
      {Put{2, "d", PutMode::create, 0644, 0, 0, std::nullopt},
       [](const std::string& r, const struct stat&) { std::filesystem::remove_all(r + "/d"); },
       {{"d", "gone"}, {"d/f", "gone"}}, {{"d", "gone"}}},
  };
  for (const Held& c : cases) {
    SCOPED_TRACE(describe(c.request));
    fresh([&] {
      write(at("t"), "old");
      std::filesystem::create_directories(at("d"));
      write(at("d/f"), "in d");
    });
    struct stat agreed {};
    ASSERT_EQ(lstat(at("t").c_str(), &agreed), 0);
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, c.request));
      ASSERT_TRUE(hold.until_leaving(LOOK_CALLS)) << "the agent never looked at the path";
      c.change(root, agreed);
    }
    expect_busy(c.reported_first, c.stays);
  }
}

// A folder above the path moved away just after the request's first look at the path: that look no
// longer tells what stands there, and nothing is reported from it; the move is, and the request is
// busy. The agent is held on its way back from its first look.
TEST_F(OverwriteChecks, AFolderAboveThePathMovedJustAfterTheFirstLookLeavesNoReportOfTheLook) {
  std::vector<Frame> requests = {Remove{2, "d/b"}, Symlink{2, "d/b", "elsewhere"},
                                 Put{2, "d/b", PutMode::create, 0644, 0, 0, std::nullopt}};
  for (const Frame& request : requests) {
    SCOPED_TRACE(describe(request));
    fresh([&] { std::filesystem::create_directories(at("d/b")); });
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, request));
      ASSERT_TRUE(hold.until_leaving(LOOK_CALLS)) << "the agent never looked at the path";
      ASSERT_EQ(rename(at("d").c_str(), at("e").c_str()), 0);
    }
    expect_busy({{"d", "gone"}, {"e", "from d"}}, {{"e/b", "dir 755"}, {"d", "gone"}});
  }
}

// A change that lands between the check and the replacement itself is not lost: the file is moved
// aside before it goes, and looked at there, and the notifications of the change bring it back. A
// write to the agreed file's size within its tick of the clock is told by its notification alone; a
// file the container put in its place, or moved away, is not the one agreed on. The agent is held
// on its way into its first removal or move of the file.
TEST_F(OverwriteChecks, AChangeJustBeforeTheReplacementIsNotLost) {
  struct Change {
    const char* what;
    std::function<void(const std::string& root, const struct stat& agreed)> change;
    Reports reported_first;
    Stays stays;
  };
  std::vector<Change> changes = {
      {"a write to the agreed file's size and time",
       [](const std::string& r, const struct stat& agreed) {
         write_file(r + "/t", "new");
         timespec times[2] = {agreed.st_atim, agreed.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (r + "/t").c_str(), times, 0), 0);
       },
       {{"t", "new"}}, {{"t", "file 644 [new]"}}},
      {"the file moved away and another made at its name",
       [](const std::string& r, const struct stat&) {
         ASSERT_EQ(rename((r + "/t").c_str(), (r + "/u").c_str()), 0);
         write_file(r + "/t", "another");
       },
       {{"t", "another"}, {"u", "old"}}, {{"t", "file 644 [another]"}, {"u", "file 644 [old]"}}},
      {"the file replaced by an empty one",
       [](const std::string& r, const struct stat&) {
         ASSERT_EQ(unlink((r + "/t").c_str()), 0);
         write_file(r + "/t", "");
       },
       {{"t", ""}}, {{"t", "file 644 []"}}},
      {"the file's mode changed",
       [](const std::string& r, const struct stat&) { ASSERT_EQ(chmod((r + "/t").c_str(), 0600), 0); },
       {{"t", "mode 600"}}, {{"t", "file 600 [old]"}}},
  };
  std::vector<Frame> requests = {Mkdir{2, "t", 0755}, Symlink{2, "t", "elsewhere"}, Remove{2, "t"}};
  std::vector<long> removals = MOVE_CALLS;
  removals.push_back(SYS_unlinkat);
  for (const Change& c : changes)
    for (const Frame& request : requests) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(request));
      fresh([&] { write(at("t"), "old"); });
      struct stat agreed {};
      ASSERT_EQ(lstat(at("t").c_str(), &agreed), 0);
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send(agent, request));
        ASSERT_TRUE(hold.until_entering(removals)) << "the agent never replaced the file";
        c.change(root, agreed);
      }
      expect_busy(c.reported_first, c.stays);
      EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
    }
}

// What the container puts at the name while the agreed file stands aside under the agent's
// temporary name, before the agent removes it there, is the container's latest: it stays, it is
// reported before the answer, and the request is busy. A folder put there is watched from then on,
// with the folders in it: what the container does in them later is reported too. The agent is held
// on its way back from the move aside.
TEST_F(OverwriteChecks, AnEntryPutAtTheNameWhileTheAgreedFileStandsAsideStays) {
  struct Change {
    const char* what;
    std::function<void(const std::string& root)> change;
    Reports reported_first;
    Stays stays;
    const char* written_later = nullptr;  // a file the container writes in the folder once answered
  };
  std::vector<Change> changes = {
      {"a folder made there, with a file in it",
       [](const std::string& r) {
         ASSERT_EQ(mkdir((r + "/t").c_str(), 0755), 0);
         write_file(r + "/t/x", "inside");
       },
       {{"t", "dir"}, {"t/x", "inside"}}, {{"t", "dir 755"}, {"t/x", "file 644 [inside]"}}, "t/later"},
      {"a folder moved there",
       [](const std::string& r) { ASSERT_EQ(rename((r + "/d").c_str(), (r + "/t").c_str()), 0); },
       {{"d", "gone"}, {"t", "dir"}, {"t/x", "in d"}, {"t/e", "dir"}}, {{"t", "dir 755"}, {"t/x", "file 644 [in d]"}},
       "t/e/later"},
      {"a file moved there",
       [](const std::string& r) { ASSERT_EQ(rename((r + "/s").c_str(), (r + "/t").c_str()), 0); },
       {{"s", "gone"}, {"t", "source"}}, {{"t", "file 644 [source]"}}},
      {"a file written there", [](const std::string& r) { write_file(r + "/t", "new"); }, {{"t", "new"}},
       {{"t", "file 644 [new]"}}},
      {"a file alike in size and time saved there through another name",
       [](const std::string& r) {
         struct stat agreed;
         ASSERT_EQ(lstat((r + "/.t.pemrow-sync~").c_str(), &agreed), 0);
         write_file(r + "/saved", "new");
         timespec times[2] = {agreed.st_atim, agreed.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (r + "/saved").c_str(), times, 0), 0);
         ASSERT_EQ(rename((r + "/saved").c_str(), (r + "/t").c_str()), 0);
       },
       {{"t", "new"}}, {{"t", "file 644 [new]"}}},
  };
  std::vector<Frame> requests = {Mkdir{2, "t", 0755}, Symlink{2, "t", "elsewhere"}, Remove{2, "t"}, Rename{2, "a", "t"}};
  for (const Change& c : changes)
    for (const Frame& request : requests) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(request));
      fresh([&] {
        write(at("t"), "old");
        write(at("s"), "source");
        write(at("a"), "moved by the supervisor");
        std::filesystem::create_directories(at("d/e"));
        write(at("d/x"), "in d");
      });
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send(agent, request));
        ASSERT_TRUE(hold.until_leaving(MOVE_CALLS, 0)) << "the agent never moved the file aside";
        c.change(root);
      }
      expect_busy(c.reported_first, c.stays);
      EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
      EXPECT_EQ(entry("a"), "file 644 [moved by the supervisor]");
      if (c.written_later) {
        write_file(at(c.written_later), "later");
        EXPECT_EQ(reports_of(frames_before_round_trip()), (Reports{{c.written_later, "later"}}));
      }
    }
}

// A write to the agreed file just before it is moved aside, which only its notification tells of,
// and an entry the container puts at the free name just after: the entry stays, and the write is
// reported before it rather than lost with the file. The agent is held on its way into the move
// aside, then on its way back.
TEST_F(OverwriteChecks, AWriteJustBeforeTheMoveAsideIsReportedThoughTheNameIsTakenJustAfter) {
  struct Change {
    const char* what;
    std::function<void(const std::string& root)> change;
    Reports reported_first;
    std::vector<std::string> files_at_t;
    Stays stays;
  };
  std::vector<Change> changes = {
      {"a folder made there, with a file in it",
       [](const std::string& r) {
         ASSERT_EQ(mkdir((r + "/t").c_str(), 0755), 0);
         write_file(r + "/t/x", "inside");
       },
       {{"t", "dir"}, {"t/x", "inside"}}, {"new"}, {{"t", "dir 755"}, {"t/x", "file 644 [inside]"}}},
      {"a folder moved there",
       [](const std::string& r) { ASSERT_EQ(rename((r + "/d").c_str(), (r + "/t").c_str()), 0); },
       {{"d", "gone"}, {"t", "dir"}, {"t/x", "in d"}}, {"new"}, {{"t", "dir 755"}, {"t/x", "file 644 [in d]"}}},
      {"a file moved there",
       [](const std::string& r) { ASSERT_EQ(rename((r + "/s").c_str(), (r + "/t").c_str()), 0); },
       {{"s", "gone"}, {"t", "source"}}, {"new", "source"}, {{"t", "file 644 [source]"}}},
  };
  std::vector<Frame> requests = {Mkdir{2, "t", 0755}, Symlink{2, "t", "elsewhere"}, Remove{2, "t"}};
  for (const Change& c : changes)
    for (const Frame& request : requests) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(request));
      fresh([&] {
        write(at("t"), "old");
        write(at("s"), "source");
        std::filesystem::create_directories(at("d"));
        write(at("d/x"), "in d");
      });
      struct stat agreed {};
      ASSERT_EQ(lstat(at("t").c_str(), &agreed), 0);
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send(agent, request));
        ASSERT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never moved the file";
        write_file(at("t"), "new");
        timespec times[2] = {agreed.st_atim, agreed.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, at("t").c_str(), times, 0), 0);
        ASSERT_TRUE(hold.until_leaving(MOVE_CALLS, 0)) << "the agent never moved the file aside";
        c.change(root);
      }
      Answer answer = expect_busy(c.reported_first, c.stays);
      EXPECT_EQ(files_reported(answer.frames_first, "t"), c.files_at_t);
      EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
    }
}

// A file the container moves onto the agreed one just as the agent comes to move that file aside,
// alike in size and time: what the agent takes aside is the container's file, whose move the
// notifications tell before the agent's own. It goes back, it is reported, and the request is busy.
TEST_F(OverwriteChecks, AFileMovedOntoTheAgreedOneJustBeforeTheMoveAsideGoesBackThoughItLooksAlike) {
  for (const Frame& request : std::vector<Frame>{Mkdir{2, "t", 0755}, Symlink{2, "t", "elsewhere"}, Remove{2, "t"}}) {
    SCOPED_TRACE(describe(request));
    fresh([&] {
      write(at("t"), "old");
      write(at("s"), "new");
      struct stat agreed {};
      ASSERT_EQ(lstat(at("t").c_str(), &agreed), 0);
      timespec times[2] = {agreed.st_atim, agreed.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, at("s").c_str(), times, 0), 0);
    });
    Answer answer = send_held(request, [&] { ASSERT_EQ(rename(at("s").c_str(), at("t").c_str()), 0); }, {}, true);
    EXPECT_EQ(answer.done.error, BUSY);
    EXPECT_EQ(answer.reported_first, (Reports{{"s", "gone"}, {"t", "new"}}));
    EXPECT_EQ(entry("t"), "file 644 [new]");
    EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
  }
}

// A folder the container puts in place of the agreed entry just as the agent comes to move that
// entry aside, or to remove it, is the container's and not the checked entry: it goes back to its
// name (never left under the agent's temporary name), it is reported with what is in it, and the
// request is busy. Where the container also takes the name freed by the move aside, the folder
// still comes back, and what was made there is reported first. The agent is held on its way into
// its first move or removal of the entry.
TEST_F(OverwriteChecks, AFolderSwappedInJustBeforeTheMoveAsideGoesBack) {
  struct Swap {
    const char* what;
    Frame request;
    const char* agreed;  // "t" lays out a file there, "t -> elsewhere" a link
    bool name_taken_after = false;
  };
  std::vector<Swap> cases;
  for (bool taken : {false, true}) {
    cases.push_back({"a removal of the agreed file", Remove{2, "t"}, "t", taken});
    cases.push_back({"a link over the agreed file", Symlink{2, "t", "elsewhere"}, "t", taken});
    cases.push_back({"a folder over the agreed file", Mkdir{2, "t", 0755}, "t", taken});
    cases.push_back({"a rename over the agreed file", Rename{2, "a", "t"}, "t", taken});
  }
  cases.push_back({"a removal of the agreed link", Remove{2, "t"}, "t -> elsewhere"});
  cases.push_back({"a link over the agreed link", Symlink{2, "t", "other"}, "t -> elsewhere"});
  cases.push_back({"a folder over the agreed link", Mkdir{2, "t", 0755}, "t -> elsewhere"});
  std::vector<long> removals = MOVE_CALLS;
  removals.push_back(SYS_unlinkat);
  for (const Swap& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.name_taken_after ? ", the name taken after the move aside" : ""));
    fresh([&] {
      if (std::string(c.agreed) == "t") write(at("t"), "old");
      else ASSERT_EQ(symlink("elsewhere", at("t").c_str()), 0);
      write(at("a"), "source");
    });
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, c.request));
      ASSERT_TRUE(hold.until_entering(removals)) << "the agent never replaced the entry";
      ASSERT_EQ(unlink(at("t").c_str()), 0);
      ASSERT_EQ(mkdir(at("t").c_str(), 0755), 0);
      write(at("t/x"), "inside");
      if (c.name_taken_after) {
        ASSERT_TRUE(hold.until_leaving(MOVE_CALLS, 0)) << "the agent never moved the entry aside";
        write(at("t.saved"), "made");
        ASSERT_EQ(rename(at("t.saved").c_str(), at("t").c_str()), 0);
      }
    }
    Answer answer = expect_busy({{"t", "dir"}, {"t/x", "inside"}},
                                {{"t", "dir 755"}, {"t/x", "file 644 [inside]"}, {"a", "file 644 [source]"}});
    std::vector<std::string> files_at_t;
    if (c.name_taken_after) files_at_t = {"made"};
    EXPECT_EQ(files_reported(answer.frames_first, "t"), files_at_t);
    EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
  }
}

// A folder the container puts in place of the agreed file just before the agent's last look at the
// name, after the check, is not removed as the file would be: the agent acts on the entry the check
// was of, so the folder stays, is reported with what is in it, and the request is busy. The agent
// is held on its way into its second look at the name.
TEST_F(OverwriteChecks, AFolderSwappedInJustBeforeTheLastLookStays) {
  for (const Frame& request : {Frame(Remove{2, "t"}), Frame(Symlink{2, "t", "elsewhere"})}) {
    SCOPED_TRACE(describe(request));
    fresh([&] { write(at("t"), "old"); });
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, request));
      ASSERT_TRUE(hold.until_leaving(LOOK_CALLS)) << "the agent never looked at the path";
      ASSERT_TRUE(hold.until_entering(LOOK_CALLS)) << "the agent never looked at the path again";
      ASSERT_EQ(unlink(at("t").c_str()), 0);
      ASSERT_EQ(mkdir(at("t").c_str(), 0755), 0);
      write(at("t/x"), "inside");
    }
    expect_busy({{"t", "dir"}, {"t/x", "inside"}}, {{"t", "dir 755"}, {"t/x", "file 644 [inside]"}});
  }
}

// A Rename's source rewritten to its size and time just before the agent moves it, and the file at
// the destination rewritten so just after: neither write passes for the file the supervisor moved,
// whatever stood at the destination (nothing, or the agreed file the Rename replaces). Only the
// notifications tell of them. The agent is held on its way into its move of the source, or back.
TEST_F(OverwriteChecks, AWriteJustBeforeOrAfterTheRenamesOwnMoveIsReported) {
  struct Write {
    const char* what;
    const char* to;
    bool after = false;  // the write lands just after the agent's move, at the destination
  };
  std::vector<Write> cases = {
      {"the source, to a free name", "n"},
      {"the source, over the agreed file", "f"},
      {"the destination, at a free name", "n", true},
      {"the destination, over the agreed file", "f", true},
  };
  for (const Write& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] {
      write(at("a"), "source");
      write(at("f"), "agreed");
    });
    struct stat agreed {};
    ASSERT_EQ(lstat(at("a").c_str(), &agreed), 0);
    std::string written = c.after ? at(c.to) : at("a");
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, Rename{2, "a", c.to}));
      // Over a file, the agent moves the file aside first.
      for (int move = std::string(c.to) == "f" ? 2 : 1; move > 0; --move)
        ASSERT_TRUE(c.after ? hold.until_leaving(MOVE_CALLS, 0) : hold.until_entering(MOVE_CALLS))
            << "the agent never moved the source";
      write(written, "SOURCE");
      timespec times[2] = {agreed.st_atim, agreed.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
    }
    std::vector<Frame> frames;
    EXPECT_EQ(request(Remove{3, "never-made-by-the-tests"}, &frames).error, "");
    std::vector<Frame> later = frames_after_timers(PENDING_DUE_AGE);
    frames.insert(frames.end(), later.begin(), later.end());
    bool answered = false;
    for (const Frame& f : frames) answered = answered || f == Frame(Done{2, 0, 0, ""});
    EXPECT_TRUE(answered) << "the Rename was not answered as done";
    EXPECT_EQ(files_reported(frames, c.to), std::vector<std::string>{"SOURCE"});
    EXPECT_EQ(entry(c.to), "file 644 [SOURCE]");
    EXPECT_FALSE(exists(at(std::string(".") + c.to + ".pemrow-sync~")));
  }
}

// The container comes in between the agent's last look at a name and its step there: it makes an
// entry at the free name, or moves or removes the entry, or the folder it lies in, or fills a
// folder being removed. The step then fails, and the failure tells what the container did: the
// request is busy, never a bare error, with what the container left reported before the answer,
// and nothing of it touched. The agent is held on its way into the step (the `nth` of its calls).
TEST_F(OverwriteChecks, AChangeBetweenTheLastLookAndTheStepMakesTheRequestBusy) {
  struct Raced {
    const char* what;
    Frame request;
    std::vector<long> held_at;
    std::function<void(const std::string& root)> change;
    Reports reported_first;
    Stays stays;
    int nth = 1;
  };
  auto make_file = [](const char* rel) { return [=](const std::string& r) { write_file(r + "/" + rel, "container's"); }; };
  auto make_folder = [](const std::string& r) {
    ASSERT_EQ(mkdir((r + "/n").c_str(), 0755), 0);
    write_file(r + "/n/z", "made");
  };
  auto remove_d = [](const std::string& r) { std::filesystem::remove_all(r + "/d"); };
  auto remove_a = [](const std::string& r) { ASSERT_EQ(unlink((r + "/a").c_str()), 0); };
  auto move_a = [](const std::string& r) { ASSERT_EQ(rename((r + "/a").c_str(), (r + "/b").c_str()), 0); };
  const Reports d_gone = {{"d", "gone"}, {"d/x", "gone"}};
  const Put new_file{2, "n", PutMode::replace, 0644, 1'000'000'000, 0, std::nullopt};
  Put new_file_in_d = new_file;
  new_file_in_d.path = "d/n";
  std::vector<Raced> cases = {
      {"a folder where the container makes a file", Mkdir{2, "n", 0755}, {SYS_mkdirat}, make_file("n"),
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}}},
      {"a folder where the container makes a folder with a file in it", Mkdir{2, "n", 0755}, {SYS_mkdirat}, make_folder,
       {{"n", "dir"}, {"n/z", "made"}}, {{"n/z", "file 644 [made]"}}},
      {"a folder in a folder the container removes", Mkdir{2, "d/n", 0755}, {SYS_mkdirat}, remove_d, d_gone,
       {{"d", "gone"}}},
      {"a folder above the path where the container makes a file", Mkdir{2, "n/m", 0755}, {SYS_mkdirat}, make_file("n"),
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}}},
      {"a folder over the agreed file, the container making a file at the freed name", Mkdir{2, "f", 0755},
       {SYS_mkdirat}, make_file("f"), {{"f", "container's"}}, {{"f", "file 644 [container's]"}}},
      {"a link where the container makes a file", Symlink{2, "n", "elsewhere"}, {SYS_symlinkat}, make_file("n"),
       {{"n", "container's"}}, {{"n", "file 644 [container's]"}}},
      {"a link in a folder the container removes", Symlink{2, "d/n", "elsewhere"}, {SYS_symlinkat}, remove_d, d_gone,
       {{"d", "gone"}}},
      {"a rename of a source the container removes", Rename{2, "a", "n"}, MOVE_CALLS, remove_a, {{"a", "gone"}},
       {{"a", "gone"}, {"n", "gone"}}},
      {"a rename of a source the container moves away", Rename{2, "a", "n"}, MOVE_CALLS, move_a,
       {{"a", "gone"}, {"b", "from a"}}, {{"b", "file 644 [source]"}, {"n", "gone"}}},
      {"a rename into a folder the container removes", Rename{2, "a", "d/n"}, MOVE_CALLS, remove_d, d_gone,
       {{"a", "file 644 [source]"}, {"d", "gone"}}},
      {"a rename over the agreed file of a source the container removes", Rename{2, "a", "f"}, MOVE_CALLS, remove_a,
       {{"a", "gone"}}, {{"a", "gone"}, {"f", "file 644 [agreed]"}}, 2},
      {"a new file where the container makes one", new_file, {SYS_linkat}, make_file("n"), {{"n", "container's"}},
       {{"n", "file 644 [container's]"}}},
      {"a new file in a folder the container removes", new_file_in_d, {SYS_linkat}, remove_d, d_gone, {{"d", "gone"}}},
      {"a removal of a folder the container adds to", Remove{2, "d"}, {SYS_unlinkat},
       [](const std::string& r) { write_file(r + "/d/new", "container's"); },
       {{"d/x", "gone"}, {"d/new", "container's"}}, {{"d", "dir 755"}, {"d/new", "file 644 [container's]"}}},
      {"a link over the agreed folder the container adds to", Symlink{2, "d", "elsewhere"}, {SYS_unlinkat},
       [](const std::string& r) { write_file(r + "/d/new", "container's"); },
       {{"d/x", "gone"}, {"d/new", "container's"}}, {{"d", "dir 755"}, {"d/new", "file 644 [container's]"}}},
  };
  for (const Raced& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] {
      write(at("a"), "source");
      write(at("f"), "agreed");
      std::filesystem::create_directories(at("d"));
      write(at("d/x"), "in d");
    });
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, c.request));
      for (int call = 0; call < c.nth; ++call)
        ASSERT_TRUE(hold.until_entering(c.held_at)) << "the agent never came to its step";
      c.change(root);
    }
    expect_busy(c.reported_first, c.stays);
    for (const char* name : {".n.pemrow-sync~", ".f.pemrow-sync~", "d/.n.pemrow-sync~"}) EXPECT_FALSE(exists(at(name))) << name;
  }
}

// An agreed folder that nothing changed goes whole, folders below it and all: each file moved aside
// first is the agreed one, and none comes back or is reported as the container's. (The folders
// below are told gone again, as the removal's own notifications of them are read.)
TEST_F(OverwriteChecks, AnUntouchedFolderGoesWholeAndNoFileComesBack) {
  fresh([&] {
    std::filesystem::create_directories(at("d/s/t"));
    std::filesystem::create_directories(at("d/u"));
    write(at("d/x"), "x");
    write(at("d/s/y"), "y");
    write(at("d/s/t/z"), "z");
    ASSERT_EQ(symlink("x", at("d/u/l").c_str()), 0);
  });
  ASSERT_TRUE(send(agent, Remove{2, "d"}));
  Answer answer = answer_to(2);
  EXPECT_EQ(answer.done.error, "");
  for (const auto& [path, report] : answer.reported_first) EXPECT_EQ(report, "gone") << path;
  EXPECT_FALSE(exists(at("d")));
}

// A removal of the agreed folder: the container writes a file in it just before the agent comes to
// the file, after the check of everything below. The write is not lost with the folder: the file is
// moved aside before it goes, the notifications tell of the write, and the file comes back, is
// reported, and the removal is cut short, busy; so is a file in a folder below. The agent is held
// on its way into its first move or removal of a file, and every file is written then.
TEST_F(OverwriteChecks, AWriteInAFolderBeingRemovedJustBeforeItsFileGoesIsNotLost) {
  struct Write {
    const char* what;
    bool same_size_and_time = false;  // only the notification tells of it
  };
  const Write cases[] = {
      {"a write"},
      {"a write to the file's size and time", true},
  };
  std::vector<long> removals = MOVE_CALLS;
  removals.push_back(SYS_unlinkat);
  for (const Write& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] {
      std::filesystem::create_directories(at("d/s"));
      write(at("d/s/y"), "old");
      write(at("d/x"), "old");
    });
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send(agent, Remove{2, "d"}));
      ASSERT_TRUE(hold.until_entering(removals)) << "the agent never removed a file";
      // The file the agent comes to first is written, whichever it is, and the other after the
      // check too.
      for (const char* rel : {"d/x", "d/s/y"}) {
        struct stat agreed {};
        ASSERT_EQ(lstat(at(rel).c_str(), &agreed), 0);
        write_file(at(rel), c.same_size_and_time ? "new" : "container's");
        if (c.same_size_and_time) {
          timespec times[2] = {agreed.st_atim, agreed.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, at(rel).c_str(), times, 0), 0);
        }
      }
    }
    Answer answer = answer_to(2);
    EXPECT_EQ(answer.done.error, BUSY);
    // What the agent had removed before it came to the written file is reported gone; the written
    // file is reported with the container's bytes, and stays.
    std::string bytes = c.same_size_and_time ? "new" : "container's";
    int kept = 0;
    for (const char* rel : {"d/x", "d/s/y"}) {
      auto reported = answer.reported_first.find(rel);
      if (exists(at(rel))) {
        ++kept;
        EXPECT_EQ(read(at(rel)), bytes) << rel;
        ASSERT_NE(reported, answer.reported_first.end()) << rel << " kept, never reported";
        EXPECT_EQ(reported->second, bytes) << rel;
      } else {
        ASSERT_NE(reported, answer.reported_first.end()) << rel << " removed, never reported";
        EXPECT_EQ(reported->second, "gone") << rel;
      }
    }
    EXPECT_GE(kept, 1) << "the container's write went with the folder";
    EXPECT_FALSE(exists(at("d/.x.pemrow-sync~")));
    EXPECT_FALSE(exists(at("d/s/.y.pemrow-sync~")));
  }
}

// The container makes a folder with one in it just after the agent read the notifications before a
// Rename whose source is that inner folder's path: the agent's look at the source finds it new, and
// it is told only after the folder above it, which the supervisor did not know either. The agent
// is held on its way back from that read of the notifications.
TEST_F(OverwriteChecks, AFolderFoundNewBelowAnotherNewOneIsToldAfterIt) {
  fresh([&] { write(at("a"), "a"); });
  std::vector<std::uint8_t> rename;
  encode_frame(rename, Rename{2, "b/lib", "c"});
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send_raw(agent, rename));
    ASSERT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(rename.size()))) << "the agent never read the Rename";
    ASSERT_TRUE(hold.until_entering({SYS_read}));
    ASSERT_TRUE(hold.until_leaving({SYS_read})) << "the agent never read the notifications";
    std::filesystem::create_directories(at("b/lib"));
  }
  Answer answer = answer_to(2);
  EXPECT_EQ(answer.done.error, BUSY);
  std::vector<std::string> folders;
  for (const Frame& frame : answer.frames_first)
    if (auto* m = std::get_if<Mkdir>(&frame)) folders.push_back(m->path);
  EXPECT_EQ(folders, (std::vector<std::string>{"b", "b/lib"}));
  EXPECT_EQ(entry("b/lib"), "dir 755");
}

// The container removes a new file of the supervisor's just after the agent linked it into place,
// before the agent tells watchers of it: the removal is reported, never taken for the agent's own
// close of the file. The agent is held on its way back from the link.
TEST_F(OverwriteChecks, ANewFileRemovedJustAfterItsLinkIsReportedGone) {
  fresh([&] { write(at("a"), "a"); });
  const std::string bytes = "supervisor's";
  {
    SyscallHold hold(agent.pid);
    ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
    ASSERT_TRUE(send(agent, Put{2, "n", PutMode::replace, 0644, 1'000'000'000, bytes.size(), std::nullopt}));
    ASSERT_TRUE(send(agent, Data{bytes}));
    ASSERT_TRUE(hold.until_leaving({SYS_linkat}, 0)) << "the agent never linked the file";
    ASSERT_EQ(unlink(at("n").c_str()), 0);
  }
  std::vector<Frame> frames;
  EXPECT_EQ(request(Remove{3, "never-made-by-the-tests"}, &frames).error, "");
  std::vector<Frame> later = frames_after_timers(PENDING_DUE_AGE);
  frames.insert(frames.end(), later.begin(), later.end());
  bool answered = false;
  for (const Frame& f : frames)
    if (auto* done = std::get_if<Done>(&f); done && done->id == 2) answered = done->error.empty();
  EXPECT_TRUE(answered) << "the Put was not answered as done";
  EXPECT_EQ(reports_of(frames)["n"], "gone");
  EXPECT_FALSE(exists(at("n")));
}

// The supervisor replaces the agreed file by a folder or a link: it sends the Remove of the file
// and, right behind it, the Mkdir or the Symlink, based on the path's being free. The container
// changed the file just before: the Remove is busy with the container's version reported first,
// and the request behind it, sent before the supervisor could know, does not replace that version
// either: it is busy too, and the container's entry stays. The agent is held as it reads the two.
TEST_F(OverwriteChecks, ARequestBehindARefusedRemovalLeavesTheContainersEntry) {
  struct Change {
    const char* what;
    std::function<void(const std::string& root)> change;
    Reports reported_first;
    const char* stays;
  };
  const std::vector<Change> changes = {
      {"the file rewritten", [](const std::string& r) { write_file(r + "/t", "container's"); }, {{"t", "container's"}},
       "file 644 [container's]"},
      {"the file replaced by a link",
       [](const std::string& r) {
         ASSERT_EQ(unlink((r + "/t").c_str()), 0);
         ASSERT_EQ(symlink("container's", (r + "/t").c_str()), 0);
       },
       {{"t", "-> container's"}}, "link -> container's"},
  };
  const std::vector<Frame> behind = {Mkdir{3, "t", 0755}, Symlink{3, "t", "supervisor's"}};
  for (const Change& c : changes)
    for (const Frame& second : behind) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(second));
      fresh([&] { write(at("t"), "old"); });
      std::vector<std::uint8_t> both, one;
      encode_frame(both, Remove{2, "t"});
      encode_frame(one, second);
      both.insert(both.end(), one.begin(), one.end());
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send_raw(agent, both));
        ASSERT_TRUE(hold.until_leaving({SYS_read}, static_cast<long>(both.size()))) << "the agent never read the requests";
        c.change(root);
      }
      std::vector<Frame> frames, reported_first;
      EXPECT_EQ(request(Remove{next_round_trip++, "never-made-by-the-tests"}, &frames).error, "");
      std::vector<std::string> answers;
      for (const Frame& f : frames) {
        if (auto* d = std::get_if<Done>(&f)) answers.push_back(std::to_string(d->id) + " [" + d->error + "]");
        else if (answers.empty()) reported_first.push_back(f);
        else ADD_FAILURE() << "reported after the Remove's answer: " << describe(f);
      }
      EXPECT_EQ(answers, (std::vector<std::string>{"2 [" + std::string(BUSY) + "]", "3 [" + std::string(BUSY) + "]"}));
      EXPECT_EQ(reports_of(reported_first), c.reported_first);
      for (const Frame& f : frames_after_timers(PENDING_DUE_AGE)) ADD_FAILURE() << "reported later: " << describe(f);
      EXPECT_EQ(entry("t"), c.stays);
      EXPECT_FALSE(exists(at(".t.pemrow-sync~")));
    }
}

// A request that names no base and finds the container's reported entry in its way is busy (see
// above); its answer comes after the report, so the supervisor decides the next request there with
// the entry in hand, and that one replaces it as it asks.
TEST_F(OverwriteChecks, TheRequestAfterTheBusyAnswerReplacesTheReportedEntry) {
  struct Again {
    const char* what;
    Frame first, second;
    Stays stays;
  };
  const std::vector<Again> cases = {
      {"a folder", Mkdir{2, "n", 0755}, Mkdir{3, "n", 0755}, {{"n", "dir 755"}}},
      {"a link", Symlink{2, "n", "elsewhere"}, Symlink{3, "n", "elsewhere"}, {{"n", "link -> elsewhere"}}},
      {"a rename", Rename{2, "a", "n"}, Rename{3, "a", "n"}, {{"n", "file 644 [source]"}, {"a", "gone"}}},
  };
  for (const Again& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] { write(at("a"), "source"); });
    write_file(at("n"), "container's");
    EXPECT_EQ(reports_of(frames_before_round_trip()), (Reports{{"n", "container's"}}));
    EXPECT_EQ(request(c.first).error, BUSY);
    EXPECT_EQ(entry("n"), "file 644 [container's]");
    EXPECT_EQ(request(c.second).error, "");
    for (const auto& [path, text] : c.stays) EXPECT_EQ(entry(path), text) << path;
  }
}

// A removal of an agreed folder that the supervisor sent before it read the report of what the
// container put in it since: a folder moved in, whose entries the supervisor has yet to ask for,
// or a new file or folder. The removal would take what the supervisor never saw; it is busy and
// leaves the folder whole. Its answer comes after the reports, so the removal decided again after
// it is decided with them in hand, and takes the folder.
TEST_F(OverwriteChecks, ARemovalSentBeforeTheReportOfWhatTheContainerPutInTheFolderLeavesIt) {
  struct Change {
    const char* what;
    std::function<void()> put;
    Stays stays;
  };
  const std::vector<Change> cases = {
      {"a folder moved in",
       [&] { std::filesystem::rename(at("e"), at("d/moved")); },
       {{"d/moved/z", "file 644 [moved in]"}, {"d/x", "file 644 [agreed]"}}},
      {"a new file", [&] { write_file(at("d/n"), "container's"); }, {{"d/n", "file 644 [container's]"}}},
      {"a new folder", [&] { ASSERT_EQ(mkdir(at("d/n").c_str(), 0755), 0); }, {{"d/n", "dir 755"}}},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.what);
    fresh([&] {
      std::filesystem::create_directories(at("d"));
      write(at("d/x"), "agreed");
      std::filesystem::create_directories(at("e"));
      write(at("e/z"), "moved in");
    });
    c.put();
    EXPECT_FALSE(frames_before_round_trip().empty()) << "the container's change was not reported";
    EXPECT_EQ(request(Remove{2, "d"}).error, BUSY);
    for (const auto& [path, text] : c.stays) EXPECT_EQ(entry(path), text) << path;
    EXPECT_EQ(request(Remove{3, "d"}).error, "");
    EXPECT_FALSE(exists(at("d")));
  }
}

// The container moves away (within the tree or out of it) or removes the folder of a new file of
// the supervisor's between the agent's last look at the folder and the file's making or its link
// there. The file never lands where the folder went: the request is busy, the folder's move or
// removal is reported before the answer, and nothing of the Put's is left anywhere. Small files are
// made by the agent's threads, large ones by the serve loop as their bytes come. The agent is held
// on its way into the step.
TEST_F(OverwriteChecks, ANewFileNeverLandsInAFolderMovedOrRemovedJustBeforeIt) {
  struct Raced {
    const char* what;
    long held_at;
    std::function<void(const std::string& root, const std::string& outside)> change;
    Reports reported_first;
    Stays stays;
  };
  const std::vector<Raced> cases = {
      {"the folder moved within the tree as the file is linked", SYS_linkat,
       [](const std::string& r, const std::string&) { ASSERT_EQ(rename((r + "/d").c_str(), (r + "/e").c_str()), 0); },
       {{"d", "gone"}, {"e", "from d"}}, {{"d", "gone"}, {"e/x", "file 644 [in d]"}}},
      {"the folder moved out of the tree as the file is linked", SYS_linkat,
       [](const std::string& r, const std::string& o) { ASSERT_EQ(rename((r + "/d").c_str(), (o + "/d").c_str()), 0); },
       {{"d", "gone"}}, {{"d", "gone"}}},
      {"the folder removed as the file is made", SYS_openat,
       [](const std::string& r, const std::string&) { std::filesystem::remove_all(r + "/d"); },
       {{"d", "gone"}, {"d/x", "gone"}}, {{"d", "gone"}}},
  };
  for (std::size_t size : {std::size_t{12}, std::size_t{100 * 1024}})
    for (const Raced& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (size > 1024 ? ", a large file" : ", a small file"));
      std::filesystem::remove_all(outside + "/d");
      fresh([&] {
        std::filesystem::create_directories(at("d"));
        write(at("d/x"), "in d");
      });
      std::vector<std::uint8_t> put = put_of_new_file(size);
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send_raw(agent, put));
        ASSERT_TRUE(hold.until_entering({c.held_at})) << "the agent never came to its step";
        c.change(root, outside);
      }
      expect_busy(c.reported_first, c.stays);
      for (const std::string& left : {at("e/n"), at("e/.n.pemrow-sync~"), outside + "/d/n", outside + "/d/.n.pemrow-sync~"})
        EXPECT_FALSE(exists(left)) << left;
    }
}

// A new file taken out again from a folder the container moved away just as it was linked goes
// from the name the agent moved it aside to, and only from there: an earlier session's temporary
// file at the file's usual temporary name stands in no way of that, and an entry the container puts
// at that usual name between the agent's look aside and its removal is the container's, and stays.
// (The latter no container's process can be made to do at that moment: the agent is held on its way
// into the removal.) Either way nothing of the Put's is left where the folder went.
TEST_F(OverwriteChecks, ANewFileTakenBackFromAMovedFolderRemovesOnlyItself) {
  struct Left {
    const char* what;
    bool left_before;  // an earlier session's temporary file stands at the usual name from the start
    bool put_at_the_removal;  // the container moves its file to the usual name just before the removal
  };
  const std::vector<Left> cases = {
      {"an earlier session's temporary file at the usual name", true, false},
      {"the container's file put at the usual name just before the removal", false, true},
  };
  for (std::size_t size : {std::size_t{12}, std::size_t{100 * 1024}})
    for (const Left& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (size > 1024 ? ", a large file" : ", a small file"));
      fresh([&] {
        std::filesystem::create_directories(at("d"));
        write(at("d/x"), "in d");
        if (c.left_before) write(at("d/.n.pemrow-sync~"), "left before");
      });
      write(outside + "/staged", "the container's");
      std::vector<std::uint8_t> put = put_of_new_file(size);
      {
        SyscallHold hold(agent.pid);
        ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
        ASSERT_TRUE(send_raw(agent, put));
        ASSERT_TRUE(hold.until_entering({SYS_linkat})) << "the agent never linked the file";
        ASSERT_EQ(rename(at("d").c_str(), at("e").c_str()), 0);
        if (c.put_at_the_removal) {
          ASSERT_TRUE(hold.until_entering({SYS_unlinkat})) << "the agent never removed the file it took back";
          ASSERT_EQ(rename((outside + "/staged").c_str(), at("e/.n.pemrow-sync~").c_str()), 0);
        }
      }
      expect_busy({{"d", "gone"}, {"e", "from d"}}, {{"d", "gone"}, {"e/x", "file 644 [in d]"}, {"e/n", "gone"}});
      std::string at_usual_name = c.left_before ? "file 644 [left before]" : "file 644 [the container's]";
      EXPECT_EQ(entry("e/.n.pemrow-sync~"), at_usual_name);
      for (const auto& e : std::filesystem::directory_iterator(at("e"))) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "x" || name == ".n.pemrow-sync~") << "left in the moved folder: " << name;
      }
      std::filesystem::remove(outside + "/staged");
    }
}

// The same for a new version of the agreed file, put in its place in one exchange: where the
// container moved the folder away (within the tree or out of it) just before the exchange, the
// container's file goes back to its name where the folder went, the request is busy with the move
// reported first, and nothing of the Put's is left. The agent is held on its way into the exchange.
// The exchanges, told under the folder's new name, look like a save through another name there:
// the container's file is reported again where it went.
TEST_F(OverwriteChecks, ANewVersionNeverLandsInAFolderMovedJustBeforeIt) {
  struct Raced {
    const char* what;
    std::function<void(const std::string& root, const std::string& outside)> change;
    Reports reported_first;
    std::string moved_to;  // where the container's folder went
  };
  const std::vector<Raced> cases = {
      {"the folder moved within the tree",
       [](const std::string& r, const std::string&) { ASSERT_EQ(rename((r + "/d").c_str(), (r + "/e").c_str()), 0); },
       {{"d", "gone"}, {"e", "from d"}, {"e/t", "old"}}, "e"},
      {"the folder moved out of the tree",
       [](const std::string& r, const std::string& o) { ASSERT_EQ(rename((r + "/d").c_str(), (o + "/d").c_str()), 0); },
       {{"d", "gone"}}, "../outside/d"},
  };
  const std::string mine = "supervisor's";
  for (const Raced& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(outside + "/d");
    fresh([&] {
      std::filesystem::create_directories(at("d"));
      write(at("d/t"), "old");
    });
    std::vector<std::uint8_t> put, data;
    encode_frame(put, Put{2, "d/t", PutMode::replace, 0644, 1'000'000'000, mine.size(), agreed_base("d/t")});
    encode_frame(data, Data{mine});
    put.insert(put.end(), data.begin(), data.end());
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send_raw(agent, put));
      ASSERT_TRUE(hold.until_entering(MOVE_CALLS)) << "the agent never came to the exchange";
      c.change(root, outside);
    }
    expect_busy(c.reported_first, {{c.moved_to + "/t", "file 644 [old]"}, {"d", "gone"}});
    EXPECT_FALSE(exists(at(c.moved_to + "/.t.pemrow-sync~")));
  }
}

}  // namespace
}  // namespace pemrow::sync
