// New files made by the agent's threads while it reads on: a run of Puts of files new to both sides
// sent in one write, as a first copy sends them (Creates, and Replaces without a base that name the
// file's time), against what the agent makes of each on its own.

#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "pemrow-sync/batch/pending_writes.h"
#include "pemrow-sync/tests/session_fixture.h"
#include "pemrow-sync/tests/syscall_hold.h"

namespace pemrow::sync {
namespace {

constexpr char BUSY[] = "busy: the container is writing this file";

struct NewFile {
  std::string path;
  std::string content;
  std::uint32_t mode = 0644;
  // Sent as a Replace without a base that names this time, as the supervisor's first copy sends a
  // host file; none, as a Create, which keeps the time of its write.
  std::optional<std::int64_t> mtime_ns = std::nullopt;
};

class NewFiles : public SyncSession {
 protected:
  // A Put of each file, its bytes in Data frames of at most `chunk` bytes, all in one buffer.
  static void add_new_files(std::vector<std::uint8_t>& out, std::uint64_t& id, const std::vector<NewFile>& files,
                          std::size_t chunk = 1 << 20) {
    std::vector<std::uint8_t> one;
    for (const NewFile& f : files) {
      PutMode mode = f.mtime_ns ? PutMode::replace : PutMode::create;
      encode_frame(one, Put{id++, f.path, mode, f.mode, f.mtime_ns.value_or(1'000'000'000), f.content.size(), std::nullopt});
      out.insert(out.end(), one.begin(), one.end());
      for (std::size_t at = 0; at < f.content.size(); at += chunk) {
        encode_frame(one, Data{f.content.substr(at, chunk)});
        out.insert(out.end(), one.begin(), one.end());
      }
    }
  }
  static void add(std::vector<std::uint8_t>& out, const Frame& frame) {
    std::vector<std::uint8_t> one;
    encode_frame(one, frame);
    out.insert(out.end(), one.begin(), one.end());
  }

  // The answers up to the one with `last_id`, in the order they came; other frames go to `others`.
  std::vector<Done> answers_up_to(std::uint64_t last_id, std::vector<Frame>* others = nullptr) {
    std::vector<Done> answers;
    while (auto frame = next_frame(agent, HUNG)) {
      if (auto* done = std::get_if<Done>(&*frame)) {
        answers.push_back(*done);
        if (done->id == last_id) return answers;
      } else if (others) {
        others->push_back(*frame);
      }
    }
    ADD_FAILURE() << "no Done for request " << last_id;
    return answers;
  }

  static std::vector<std::uint64_t> ids_of(const std::vector<Done>& answers) {
    std::vector<std::uint64_t> ids;
    for (const Done& d : answers) ids.push_back(d.id);
    return ids;
  }

  // Every file of the tree, its path -> its content.
  std::map<std::string, std::string> files_in_tree() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), root).string()] = read(entry.path().string());
    return files;
  }

  static std::uint32_t bits_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  static std::int64_t mtime_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
};

std::string bytes_of(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return s;
}

// A run of new files in two folders, with requests between them that must wait for the files before
// them (a folder made, a Put of a name that an earlier one of the run takes, a file too large to
// be held): every answer comes in the order of the requests, each file lands whole with its bits
// and the time its Put names, a Put of a name already taken answers busy, and none of the agent's
// own files is reported back (nor the time it set on a file before the file had a name).
TEST_F(NewFiles, ARunOfNewFilesIsAnsweredInOrderAndNothingOfItIsReportedBack) {
  std::filesystem::create_directories(at("a"));
  std::filesystem::create_directories(at("b"));
  start();
  request(Scan{1});

  std::vector<NewFile> first, second;
  for (int i = 0; i < 40; ++i) {
    std::string folder = i % 2 ? "a" : "b";
    std::uint32_t mode = i % 5 == 0 ? 0600 : (i % 7 == 0 ? 0755 : 0644);
    std::optional<std::int64_t> mtime;
    if (i % 3 == 0) mtime = 1'600'000'000'123'456'789 + std::int64_t{i} * 1'000'003;
    first.push_back({folder + "/f" + std::to_string(i), bytes_of(static_cast<std::size_t>(i) * 97 % 5000, char(i)), mode, mtime});
  }
  first.push_back({"a/empty", "", 0640});
  first.push_back({"b/empty-timed", "", 0600, 1'500'000'000'000'000'001});
  first.push_back({"b/large", bytes_of(300 * 1024, 'L'), 0644});
  first.push_back({"a/twice", "first", 0644});
  second.push_back({"a/twice", "second", 0644});
  second.push_back({"c/in-new-folder", "made after its folder", 0644, 1'400'000'000'000'000'000});
  second.push_back({"a/f3", "again", 0644, 1'400'000'000'000'000'000});
  for (int i = 0; i < 10; ++i) second.push_back({"a/g" + std::to_string(i), bytes_of(3000, char(i)), 0644});

  std::vector<std::uint8_t> run;
  std::uint64_t id = 2;
  add_new_files(run, id, first, 64 * 1024);
  std::uint64_t twice_again = id;
  add_new_files(run, id, {second[0]});
  std::uint64_t mkdir_id = id++;
  add(run, Mkdir{mkdir_id, "c", 0755});
  add_new_files(run, id, {second[1]});
  std::uint64_t f3_again = id;
  add_new_files(run, id, {second[2]});
  add_new_files(run, id, std::vector<NewFile>(second.begin() + 3, second.end()));
  std::uint64_t last = id - 1;
  ASSERT_TRUE(send_raw(agent, run));

  std::vector<Frame> others;
  std::vector<Done> answers = answers_up_to(last, &others);
  std::vector<std::uint64_t> expected_ids;
  for (std::uint64_t i = 2; i <= last; ++i) expected_ids.push_back(i);
  EXPECT_EQ(ids_of(answers), expected_ids);
  for (const Done& d : answers) {
    bool busy = d.id == twice_again || d.id == f3_again;
    EXPECT_EQ(d.error, busy ? BUSY : "") << "request " << d.id;
  }

  std::map<std::string, NewFile> landed;
  for (const NewFile& f : first) landed[f.path] = f;
  landed["c/in-new-folder"] = second[1];
  for (auto f = second.begin() + 3; f != second.end(); ++f) landed[f->path] = *f;
  for (const auto& [path, f] : landed) {
    EXPECT_EQ(read(at(path)), f.content) << path;
    EXPECT_EQ(bits_of(at(path)), f.mode) << path;
    if (f.mtime_ns) {
      EXPECT_EQ(mtime_of(at(path)), *f.mtime_ns) << path;
    }
    EXPECT_FALSE(exists(at(path.substr(0, path.rfind('/') + 1) + "." + path.substr(path.rfind('/') + 1) + ".pemrow-sync~")));
  }
  // Each answer tells what was stored: a Put with it as its base replaces the file.
  Done stored_f7;
  for (const Done& d : answers)
    if (d.id == 2 + 7) stored_f7 = d;
  ASSERT_TRUE(send(agent, Put{900, "a/f7", PutMode::replace, 0644, 1'000'000'000, 3, Base{stored_f7.size, stored_f7.mtime_ns}}));
  ASSERT_TRUE(send(agent, Data{"new"}));
  EXPECT_EQ(answers_up_to(900, &others).back().error, "");
  EXPECT_EQ(read(at("a/f7")), "new");

  std::vector<Frame> later = frames_after_timers(PENDING_DUE_AGE);
  others.insert(others.end(), later.begin(), later.end());
  for (const Frame& f : others) ADD_FAILURE() << "reported " << describe(f);
}

// The input ending right after a run of Creates: every file handed over is still made and answered.
TEST_F(NewFiles, CreatesInHandWhenTheInputEndsAreAllAnswered) {
  std::filesystem::create_directories(at("d"));
  start();
  request(Scan{1});
  std::vector<NewFile> files;
  for (int i = 0; i < 200; ++i) files.push_back({"d/n" + std::to_string(i), bytes_of(2000, char(i))});
  std::vector<std::uint8_t> run;
  std::uint64_t id = 2;
  add_new_files(run, id, files);
  ASSERT_TRUE(send_raw(agent, run));
  close_input(agent);
  std::vector<Done> answers = answers_up_to(id - 1);
  EXPECT_EQ(answers.size(), files.size());
  for (const Done& d : answers) EXPECT_EQ(d.error, "") << "request " << d.id;
  for (const NewFile& f : files) EXPECT_EQ(read(at(f.path)), f.content) << f.path;
  EXPECT_EQ(wait_exit(agent, HUNG), std::optional<int>(0));
}

// The container acts just as a thread of the agent links a new file (sent as a Create, and as a
// Replace without a base that names the file's time), the agent held there: what the container made
// at the name stays and is reported; a folder it moved gets no file of the Put's, and its move is
// reported before the busy answer; a file or folder it made at the name and moved away before the
// link is reported where it went, and the agent's file stays recorded at the name. Just after the
// link, before the agent tells watchers of the file, the container's removal of it is reported.
// The supervisor, applying the answer and the reports in their order, ends with the tree as it
// stands.
TEST_F(NewFiles, AContainersChangeAsANewFileIsLinkedIsTheContainers) {
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> change;
    std::string answer;
    std::map<std::string, std::string> stands;  // the files at the end, path -> content
    bool after_link = false;  // the agent held just after the link instead of just before
  };
  std::vector<Case> cases = {
      {"the name made", [](const std::string& r) { write(r + "/d/n", "container's"); }, BUSY, {{"d/n", "container's"}}},
      {"its folder moved", [](const std::string& r) { std::filesystem::rename(r + "/d", r + "/moved"); }, BUSY, {}},
      {"a file made at the name and moved away",
       [](const std::string& r) {
         write(r + "/d/n", "container's");
         std::filesystem::rename(r + "/d/n", r + "/d/m");
       },
       "", {{"d/n", "supervisor's"}, {"d/m", "container's"}}},
      {"a folder made at the name and moved away",
       [](const std::string& r) {
         std::filesystem::create_directory(r + "/d/n");
         write(r + "/d/n/f", "container's");
         std::filesystem::rename(r + "/d/n", r + "/d/m");
       },
       "", {{"d/n", "supervisor's"}, {"d/m/f", "container's"}}},
      {"the new file removed", [](const std::string& r) { std::filesystem::remove(r + "/d/n"); }, "", {}, true},
  };
  std::vector<std::pair<const Case*, std::optional<std::int64_t>>> runs;
  for (const Case& c : cases)
    for (std::optional<std::int64_t> mtime : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1'600'000'000'000'000'000)})
      runs.emplace_back(&c, mtime);
  for (const auto& [run_case, mtime] : runs) {
    const Case& c = *run_case;
    SCOPED_TRACE(std::string(c.what) + (mtime ? ", a Replace without a base" : ", a Create"));
    agent = AgentProcess{};
    std::filesystem::remove_all(at("d"));
    std::filesystem::remove_all(at("moved"));
    std::filesystem::create_directories(at("d"));
    start();
    request(Scan{1});
    std::vector<std::uint8_t> run;
    std::uint64_t id = 2;
    add_new_files(run, id, {{"d/n", "supervisor's", 0644, mtime}});
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send_raw(agent, run));
      if (c.after_link) ASSERT_TRUE(hold.until_leaving({SYS_linkat}, 0)) << "the agent never linked the file";
      else ASSERT_TRUE(hold.until_entering({SYS_linkat})) << "the agent never linked the file";
      c.change(root);
    }
    std::vector<Frame> frames;
    std::vector<Done> answers = answers_up_to(2, &frames);
    std::vector<Frame> later = frames_after_timers(PENDING_DUE_AGE);
    frames.insert(frames.end(), later.begin(), later.end());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, c.answer);
    EXPECT_EQ(files_in_tree(), c.stands);

    std::map<std::string, std::string> copy;
    if (answers[0].error.empty()) copy["d/n"] = "supervisor's";
    std::string* filling = nullptr;
    for (const Frame& f : frames) {
      if (auto* p = std::get_if<Put>(&f)) (filling = &copy[p->path])->clear();
      else if (auto* data = std::get_if<Data>(&f); data && filling) *filling += data->bytes;
      else if (auto* r = std::get_if<Rename>(&f)) {
        std::map<std::string, std::string> moved;
        for (auto& [path, bytes] : copy) {
          bool under = path == r->from || path.starts_with(r->from + "/");
          moved[under ? r->to + path.substr(r->from.size()) : path] = bytes;
        }
        copy = std::move(moved);
      } else if (auto* gone = std::get_if<Remove>(&f)) {
        std::erase_if(copy, [&](const auto& e) { return e.first == gone->path || e.first.starts_with(gone->path + "/"); });
      }
    }
    EXPECT_EQ(copy, c.stands);
  }
}

// What the agent sends, in order, as a line each: an answer as "done ID" or "busy ID", a report of
// a file with its bytes, of a removal or of a move.
std::vector<std::string> lines_of(const std::vector<Frame>& frames) {
  std::vector<std::string> lines;
  for (const Frame& f : frames) {
    if (auto* d = std::get_if<Done>(&f)) lines.push_back((d->error.empty() ? "done " : d->error == BUSY ? "busy " : "failed [" + d->error + "] ") + std::to_string(d->id));
    else if (auto* p = std::get_if<Put>(&f)) lines.push_back("put " + p->path + " []");
    else if (auto* data = std::get_if<Data>(&f); data && !lines.empty()) lines.back().insert(lines.back().size() - 1, data->bytes);
    else if (auto* r = std::get_if<Remove>(&f)) lines.push_back("gone " + r->path);
    else if (auto* m = std::get_if<Rename>(&f)) lines.push_back("move " + m->from + " -> " + m->to);
    else lines.push_back(describe(f));
  }
  return lines;
}

// A run of new files in two folders, as the first copy sends them, the agent held as the first of
// them is linked while the container takes a name of the run, removes the first folder, or takes a
// name in it and moves it. What the container did is reported before the busy answer of each file
// it met, as when the agent makes one file at a time, and after the answers of all the files made.
// A folder moved before its files were linked gets none of them: they are all busy. None of the
// agent's own files is reported back.
TEST_F(NewFiles, AContainersChangeInARunIsReportedAfterTheFilesMadeAndBeforeItsBusyAnswers) {
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> change;
    std::vector<std::string> sent;
    std::map<std::string, std::string> stands;  // the files at the end
  };
  // Requests 2-4 go to e, 5-6 to a. Every file of e is handed over through the handle its first
  // one opened, before any thread starts: wherever the container's change finds the serve loop,
  // the files of e go to the threads, in the folder as it was when the run came.
  const std::vector<NewFile> files = {{"e/1", "supervisor's e/1"}, {"e/2", "supervisor's e/2"}, {"e/3", "supervisor's e/3"},
                                      {"a/1", "supervisor's a/1"}, {"a/2", "supervisor's a/2"}};
  const std::vector<Case> cases = {
      {"a name taken",
       [](const std::string& r) { write(r + "/e/2", "container's"); },
       {"done 2", "done 4", "done 5", "done 6", "put e/2 [container's]", "busy 3"},
       {{"e/1", "supervisor's e/1"}, {"e/2", "container's"}, {"e/3", "supervisor's e/3"}}},
      {"the folder removed",
       [](const std::string& r) { std::filesystem::remove_all(r + "/e"); },
       {"done 5", "done 6", "gone e", "busy 2", "busy 3", "busy 4"},
       {}},
      {"a name taken and the folder moved",
       [](const std::string& r) {
         write(r + "/e/2", "container's");
         std::filesystem::rename(r + "/e", r + "/g");
       },
       {"done 5", "done 6", "move e -> g", "put g/2 [container's]", "busy 2", "busy 3", "busy 4"},
       {{"g/2", "container's"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent = AgentProcess{};
    for (const char* folder : {"a", "e", "g"}) std::filesystem::remove_all(at(folder));
    for (const char* folder : {"a", "e"}) std::filesystem::create_directories(at(folder));
    start();
    request(Scan{1});
    std::vector<NewFile> timed = files;
    for (std::size_t i = 0; i < timed.size(); ++i) timed[i].mtime_ns = 1'600'000'000'000'000'000 + std::int64_t(i);
    // In one write the pipe never splits: the agent reads the run whole.
    std::vector<std::uint8_t> run;
    std::uint64_t id = 2;
    add_new_files(run, id, timed);
    ASSERT_LE(run.size(), std::size_t{PIPE_BUF});
    {
      SyscallHold hold(agent.pid);
      ASSERT_TRUE(hold.attached()) << "the agent cannot be traced here";
      ASSERT_TRUE(send_raw(agent, run));
      ASSERT_TRUE(hold.until_entering({SYS_linkat})) << "the agent never linked a file";
      c.change(root);
    }
    std::vector<Frame> frames;
    for (std::size_t answers = 0; answers < files.size();) {
      auto frame = next_frame(agent, HUNG);
      ASSERT_TRUE(frame) << "the agent answered " << answers << " of " << files.size();
      frames.push_back(*frame);
      answers += std::holds_alternative<Done>(*frame);
    }
    EXPECT_EQ(lines_of(frames), c.sent);
    for (const Frame& f : frames_after_timers(PENDING_DUE_AGE)) ADD_FAILURE() << "reported later " << describe(f);
    std::map<std::string, std::string> stands = c.stands;
    stands.insert({{"a/1", "supervisor's a/1"}, {"a/2", "supervisor's a/2"}});
    EXPECT_EQ(files_in_tree(), stands);
  }
}

}  // namespace
}  // namespace pemrow::sync
