// Uploads into a real engine through the stand-in supervisor: files and folders arrive whole with
// their links and run bits, every clash answer does what it says and loses nothing, entries of the
// other kind are replaced in place, and names reach the container's commands only as arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app-windows/files/upload/container_requests.h"
#include "app-windows/files/upload_task.h"
#include "app-windows/i18n/catalogue.h"
#include "core/runtime/runtime.h"
#include "platform/sha256.h"
#include "tests/standin_fixture/standin.h"

namespace pemrow::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string hex(const std::string& bytes) {
  std::string out;
  for (auto byte : platform::sha256(bytes)) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
  }
  return out;
}

void write_file(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, perms);
}

// A shell word for the container's checks, whatever the name holds.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Asked {
  std::string name;
  bool existing_is_folder;
  bool incoming_is_folder;
  bool more;
};

struct Ended {
  std::expected<bool, std::string> outcome;
  std::vector<Asked> asked;
};

class UploadEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::resolve_locale("en-US");
    auto started = testing::Standin::start(env);
    ASSERT_TRUE(started) << long_text(started.error());
    standin = std::move(*started);
    // The archives' staging folder goes under the test's own folder.
    env.set("TMPDIR", env.dir().string());
    auto id = standin->run("up", {"sh", "-c", "trap 'exit 0' TERM; while :; do sleep 1; done"});
    ASSERT_TRUE(id) << long_text(id.error());
    container = *id;
    files = std::make_shared<Files>(runtime::executor(), [](const std::string&, const std::string&) {}, ListFolder{});
  }

  // The command's exit code in the container (sh -c SCRIPT).
  std::int64_t sh(const std::string& script) {
    auto code = runtime::block_on(run_in_container(standin->docker_pipe(), container, {"sh", "-c", script}, "check"));
    EXPECT_TRUE(code) << long_text(code.error());
    return code && *code ? **code : -1;
  }

  // Runs an upload into `folder`, giving `answers` in turn to the questions it asks.
  Ended upload(const std::string& folder, std::vector<std::string> sources, std::vector<ClashReply> answers = {},
               std::string into = {}) {
    UploadJob job{standin->docker_pipe(), into.empty() ? container : into, folder, std::move(sources), 1};
    auto future = boost::asio::co_spawn(runtime::executor(),
                                        send_upload(files, job, std::make_shared<std::atomic<bool>>(false)),
                                        boost::asio::use_future);
    Ended ended;
    std::size_t next = 0;
    // Waits on the upload's own progress: a question, or its end (the test's limit bounds it).
    while (future.wait_for(10ms) != std::future_status::ready) {
      std::optional<ClashQuestion> question;
      {
        std::lock_guard guard(files->lock);
        if (files->clash) question = ClashQuestion{.name = files->clash->name,
                                                   .existing_is_folder = files->clash->existing_is_folder,
                                                   .incoming_is_folder = files->clash->incoming_is_folder,
                                                   .more = files->clash->more};
      }
      if (!question) continue;
      ended.asked.push_back({question->name, question->existing_is_folder, question->incoming_is_folder, question->more});
      if (next >= answers.size()) {
        ADD_FAILURE() << "an unexpected question about " << question->name;
        files->answer_clash({Answer::stop, false});
        continue;
      }
      files->answer_clash(answers[next++]);
    }
    ended.outcome = future.get();
    EXPECT_EQ(next, answers.size()) << "answers left over";
    return ended;
  }

  // A staging folder's removal runs after the upload has ended: waited for, not raced.
  void await_no_staging_in(const std::string& folder) {
    while (sh("! ls -a " + folder + " | grep -q pemrow-upload") != 0) std::this_thread::sleep_for(50ms);
  }

  fs::path src(const std::string& name) const { return env.dir() / "src" / name; }
  bool staging_empty() const {
    return fs::is_empty(env.dir() / ("pemrow-uploads-" + std::to_string(::geteuid())));
  }

  testing::TestEnv env;
  std::unique_ptr<testing::Standin> standin;
  std::string container;
  std::shared_ptr<Files> files;
};

TEST_F(UploadEngine, FilesAndFoldersArriveWhole) {
  std::string big(700 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  write_file(src("big.bin"), big);
  write_file(src("tree/f"), "hello");
  write_file(src("tree/sub/run.sh"), "#!/bin/sh\necho hi\n", fs::perms(0755));
  fs::create_directories(src("tree/empty"));
  fs::create_symlink("../f", src("tree/sub/l"));
  ASSERT_EQ(sh("mkdir -p /data"), 0);

  auto ended = upload("/data", {src("big.bin").string(), src("tree").string()});
  ASSERT_TRUE(ended.outcome) << ended.outcome.error();
  EXPECT_TRUE(*ended.outcome);
  EXPECT_TRUE(ended.asked.empty());
  EXPECT_EQ(sh("[ \"$(sha256sum /data/big.bin | cut -c1-64)\" = " + hex(big) + " ]"), 0);
  EXPECT_EQ(sh("[ \"$(cat /data/tree/f)\" = hello ] && [ -d /data/tree/empty ]"), 0);
  EXPECT_EQ(sh("[ -L /data/tree/sub/l ] && [ \"$(readlink /data/tree/sub/l)\" = ../f ]"), 0);
  EXPECT_EQ(sh("[ \"$(stat -c %a /data/tree/sub/run.sh)\" = 755 ] && [ \"$(stat -c %a /data/tree/f)\" = 644 ]"), 0);
  // A check that fails says so: the exit codes are the container's own.
  EXPECT_EQ(sh("exit 3"), 3);

  // Into the root folder, and into a container that is gone.
  write_file(src("top.txt"), "top");
  auto root = upload("/", {src("top.txt").string()});
  ASSERT_TRUE(root.outcome) << root.outcome.error();
  EXPECT_EQ(sh("[ \"$(cat /top.txt)\" = top ]"), 0);
  auto gone = upload("/", {src("top.txt").string()}, {}, "no-such-container");
  ASSERT_FALSE(gone.outcome);
  EXPECT_TRUE(gone.outcome.error().starts_with("The container or / does not exist: ")) << gone.outcome.error();
  EXPECT_TRUE(staging_empty());
}

TEST_F(UploadEngine, EveryClashAnswerLosesNothing) {
  ASSERT_EQ(sh("mkdir -p /data/x /data/m && echo old > /data/notes.txt && echo two > '/data/notes 2.txt' && "
               "echo inner > /data/x/inner && echo file > /data/y && echo a > /data/m/a"),
            0);
  write_file(src("notes.txt"), "new");

  // Kept beside what is there, under the next free name, twice.
  for (const char* expected : {"notes 3.txt", "notes 4.txt"}) {
    auto kept = upload("/data", {src("notes.txt").string()}, {{Answer::keep_both, false}});
    ASSERT_TRUE(kept.outcome) << kept.outcome.error();
    EXPECT_TRUE(*kept.outcome);
    ASSERT_EQ(kept.asked.size(), 1u);
    EXPECT_EQ(kept.asked[0].name, "notes.txt");
    EXPECT_EQ(sh(std::string("[ \"$(cat '/data/") + expected + "')\" = new ]"), 0) << expected;
  }
  EXPECT_EQ(sh("[ \"$(cat /data/notes.txt)\" = old ] && [ \"$(cat '/data/notes 2.txt')\" = two ]"), 0);

  // A second upload's question replaces the first one's, whose upload then ends with nothing sent.
  {
    auto start = [&](std::uint64_t id) {
      UploadJob job{standin->docker_pipe(), container, "/data", {src("notes.txt").string()}, id};
      return boost::asio::co_spawn(runtime::executor(), send_upload(files, job, std::make_shared<std::atomic<bool>>(false)),
                                   boost::asio::use_future);
    };
    auto asked_of = [&](std::uint64_t id) {
      while (true) {
        {
          std::lock_guard guard(files->lock);
          if (files->clash && files->clash->transfer == id) return;
        }
        std::this_thread::sleep_for(10ms);
      }
    };
    auto first = start(7);
    asked_of(7);
    auto second = start(8);
    asked_of(8);
    auto first_outcome = first.get();
    ASSERT_TRUE(first_outcome) << first_outcome.error();
    EXPECT_FALSE(*first_outcome);
    files->answer_clash({Answer::skip, false});
    auto second_outcome = second.get();
    ASSERT_TRUE(second_outcome) << second_outcome.error();
    EXPECT_FALSE(*second_outcome);
  }

  // Skip and stop send nothing; a stop before the second question leaves even the first unsent.
  write_file(src("m/b"), "b");
  auto skipped = upload("/data", {src("notes.txt").string()}, {{Answer::skip, false}});
  ASSERT_TRUE(skipped.outcome);
  EXPECT_FALSE(*skipped.outcome);
  auto stopped = upload("/data", {src("m").string(), src("notes.txt").string()}, {{Answer::stop, false}});
  ASSERT_TRUE(stopped.outcome);
  EXPECT_FALSE(*stopped.outcome);
  ASSERT_EQ(stopped.asked.size(), 1u);
  EXPECT_TRUE(stopped.asked[0].more);
  EXPECT_EQ(sh("[ ! -e /data/m/b ] && [ \"$(cat /data/notes.txt)\" = old ]"), 0);

  // Replace for all: a file by a folder goes in place, folders merge, and a container folder about
  // to become a file is still asked on its own.
  write_file(src("y/in-y"), "y");
  write_file(src("x"), "now a file");
  auto replaced = upload("/data", {src("y").string(), src("m").string(), src("x").string()},
                         {{Answer::replace, true}, {Answer::replace, false}});
  ASSERT_TRUE(replaced.outcome) << replaced.outcome.error();
  EXPECT_TRUE(*replaced.outcome);
  ASSERT_EQ(replaced.asked.size(), 2u);
  EXPECT_EQ(replaced.asked[0].name, "y");
  EXPECT_FALSE(replaced.asked[0].existing_is_folder);
  EXPECT_TRUE(replaced.asked[0].incoming_is_folder);
  EXPECT_EQ(replaced.asked[1].name, "x");
  EXPECT_TRUE(replaced.asked[1].existing_is_folder);
  EXPECT_FALSE(replaced.asked[1].incoming_is_folder);
  EXPECT_EQ(sh("[ \"$(cat /data/y/in-y)\" = y ] && [ \"$(cat /data/x)\" = 'now a file' ] && "
               "[ \"$(cat /data/m/a)\" = a ] && [ \"$(cat /data/m/b)\" = b ]"),
            0);
  // And back: the folder replaces the file again. No staging folder stays behind.
  fs::remove(src("x"));
  write_file(src("x/again"), "again");
  auto back = upload("/data", {src("x").string()}, {{Answer::replace, false}});
  ASSERT_TRUE(back.outcome) << back.outcome.error();
  EXPECT_EQ(sh("[ \"$(cat /data/x/again)\" = again ]"), 0);
  await_no_staging_in("/data");
  EXPECT_TRUE(staging_empty());
}

// Items of one upload that bear one name never overwrite each other in the folder: kept beside
// what is there, each gets a free name of its own; anything else that would land two of them under
// one name refuses the upload, naming the clash, before anything is sent.
TEST_F(UploadEngine, SameNamedSourcesEachGetTheirOwnNameOrTheUploadIsRefused) {
  ASSERT_EQ(sh("mkdir -p /data && echo old > /data/notes.txt && echo two > '/data/notes 2.txt'"), 0);
  write_file(src("a/notes.txt"), "A");
  write_file(src("b/notes.txt"), "B");
  write_file(src("a/fresh.txt"), "A");
  write_file(src("b/fresh.txt"), "B");
  const std::vector<std::string> notes = {src("a/notes.txt").string(), src("b/notes.txt").string()};

  auto kept = upload("/data", notes, {{Answer::keep_both, false}});
  ASSERT_TRUE(kept.outcome) << kept.outcome.error();
  EXPECT_TRUE(*kept.outcome);
  ASSERT_EQ(kept.asked.size(), 1u);  // one question for the one name
  EXPECT_EQ(sh("[ \"$(cat '/data/notes 3.txt')\" = A ] && [ \"$(cat '/data/notes 4.txt')\" = B ] && "
               "[ \"$(cat /data/notes.txt)\" = old ] && [ \"$(cat '/data/notes 2.txt')\" = two ]"),
            0);

  const std::string refusal = i18n::translate_with_args("files.upload.sameName", {"notes.txt"});
  auto replaced = upload("/data", notes, {{Answer::replace, false}});
  ASSERT_FALSE(replaced.outcome);
  EXPECT_EQ(replaced.outcome.error(), refusal);
  auto fresh = upload("/data", {src("a/fresh.txt").string(), src("b/fresh.txt").string()});
  ASSERT_FALSE(fresh.outcome);
  EXPECT_EQ(fresh.outcome.error(), i18n::translate_with_args("files.upload.sameName", {"fresh.txt"}));
  EXPECT_TRUE(fresh.asked.empty());
  EXPECT_EQ(sh("[ \"$(cat /data/notes.txt)\" = old ] && [ ! -e /data/fresh.txt ] && [ ! -e '/data/notes 5.txt' ]"), 0);

  // Skipped, both are left out: nothing to refuse.
  auto skipped = upload("/data", notes, {{Answer::skip, false}});
  ASSERT_TRUE(skipped.outcome) << skipped.outcome.error();
  EXPECT_FALSE(*skipped.outcome);
  EXPECT_TRUE(staging_empty());
}

// A command in the container that never ends fails its row once the limit is past, instead of
// holding it for ever; the folder it was to replace stays as it was.
TEST_F(UploadEngine, AHungCommandFailsTheRowPastTheLimit) {
  // The in-place replacement's first command is a mkdir: this container's never ends.
  ASSERT_EQ(sh("mkdir -p /data/x /usr/local/bin && printf '#!/bin/sh\\nexec sleep 3600\\n' > /usr/local/bin/mkdir && "
               "chmod +x /usr/local/bin/mkdir"),
            0);
  write_file(src("x"), "a file over a folder");
  set_command_limit(std::chrono::milliseconds(200));
  auto hung = upload("/data", {src("x").string()}, {{Answer::replace, false}});
  set_command_limit(std::nullopt);
  ASSERT_FALSE(hung.outcome);
  EXPECT_NE(hung.outcome.error().find("/data/.pemrow-upload-"), std::string::npos) << hung.outcome.error();
  EXPECT_NE(hung.outcome.error().find(" did not finish"), std::string::npos) << hung.outcome.error();
  EXPECT_EQ(sh("rm /usr/local/bin/mkdir && [ -d /data/x ]"), 0);
}

TEST_F(UploadEngine, CommandsInTheContainerTakePathsAsArguments) {
  const std::string hostile = "$(touch pwned); x'\"";
  ASSERT_EQ(sh("mkdir -p /data"), 0);
  write_file(src("one") / hostile, "file");
  auto first = upload("/data", {(src("one") / hostile).string()});
  ASSERT_TRUE(first.outcome) << first.outcome.error();
  write_file(src("two") / hostile / "inside", "folder");
  auto second = upload("/data", {(src("two") / hostile).string()}, {{Answer::replace, false}});
  ASSERT_TRUE(second.outcome) << second.outcome.error();
  EXPECT_TRUE(*second.outcome);
  EXPECT_EQ(sh("[ \"$(cat /data/" + quoted(hostile) + "/inside)\" = folder ]"), 0);
  EXPECT_EQ(sh("[ -z \"$(find / -xdev -name pwned 2>/dev/null)\" ]"), 0);
  await_no_staging_in("/data");
}

}  // namespace
}  // namespace pemrow::files
