// A share's folder is pinned when the share is made: a later start whose path leads to another
// folder (a link or a new folder put in its place) leaves the share failed and writes nothing
// there. Real folders, the real agent, the supervisor's own share store under a data root.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "standin/shares/share_mirrors.h"
#include "tests/test_env/eventually.h"
#include "tests/test_env/read_text.h"

namespace pemrow::standin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::eventually;

using testing::read_text;

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

class SharePin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("share-pin-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    root_ = dir_ / "root";
    path_ = dir_ / "project";
    other_ = dir_ / "other";
    fs::create_directories(root_);
    fs::create_directories(other_);
    write_text(other_ / "theirs.txt", "not shared\n");
  }
  void TearDown() override {
    shares_.reset();
    fs::remove_all(dir_);
  }

  // The supervisor as it starts with the engine: the remembered shares mirrored again.
  void start() {
    shares_ = std::make_unique<ShareMirrors>(root_, PEMROW_SYNC_BINARY);
    shares_->engine_ready(true);
  }
  void stop() { shares_.reset(); }

  // A container create binding the folder makes its share.
  std::string bind() {
    Json body{{"HostConfig", {{"Binds", {path_.string() + ":/app"}}}}};
    auto prepared = shares_->prepare_create(body);
    return prepared.shares.size() == 1 ? prepared.shares[0] : std::string();
  }

  // The share's record once its first copy is done or failed.
  Json settled() {
    Json share;
    eventually([&] {
      Json list = shares_->list();
      share = list.size() == 1 ? list[0] : Json(list);
      return share.is_object() && share["State"] != "copying";
    });
    return share;
  }

  fs::path copy() const { return root_ / "shares" / share_id(path_.string()) / "copy"; }

  Json registry() const { return Json::parse(read_text(root_ / "shares.json"), nullptr, false); }

  fs::path dir_, root_, path_, other_;
  std::unique_ptr<ShareMirrors> shares_;
};

TEST_F(SharePin, AStartMirrorsOnlyTheFolderTheShareWasMadeFor) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& path, const fs::path& real)> change;  // while stopped
    bool mirrored;
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path&, const fs::path&) {}, true},
      {"a link to another folder in its place", [this](const fs::path& path, const fs::path& real) {
         fs::remove_all(real);
         fs::remove(path);  // the user's own link, when the path was one
         fs::create_directory_symlink(other_, path);
       }, false},
      // The new folder is made while the old one still exists, so it cannot get the old one's
      // inode number back.
      {"the folder removed and made again", [](const fs::path&, const fs::path& real) {
         fs::rename(real, real.string() + ".old");
         fs::create_directories(real);
         write_text(real / "new.txt", "new\n");
         fs::remove_all(real.string() + ".old");
       }, false},
  };
  for (bool through_link : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (through_link ? ", shared through a link" : ""));
      fs::remove_all(root_);
      fs::create_directories(root_);
      fs::remove_all(path_);
      fs::remove_all(other_);
      fs::create_directories(other_);
      write_text(other_ / "theirs.txt", "not shared\n");
      // A path the user gave that is itself a link: its folder is the one the link led to then.
      fs::path real = through_link ? dir_ / "real" : path_;
      fs::remove_all(real);
      fs::create_directories(real);
      if (through_link) fs::create_directory_symlink(real, path_);
      write_text(real / "mine.txt", "mine\n");

      start();
      std::string id = bind();
      ASSERT_FALSE(id.empty());
      ASSERT_EQ(settled()["State"], "mirroring") << shares_->list().dump();
      stop();
      c.change(path_, real);
      // Written in the copy while no mirror ran: a start brings it back to the host folder.
      write_text(copy() / "from-container.txt", "container\n");
      std::set<std::string> copy_before = names_in(copy());

      start();
      Json share = settled();
      if (c.mirrored) {
        EXPECT_EQ(share["State"], "mirroring") << share.dump();
        EXPECT_TRUE(eventually([&] { return read_text(path_ / "from-container.txt") == "container\n"; }));
        EXPECT_FALSE(shares_->copy_failure({id}));
      } else {
        EXPECT_EQ(share["State"], "failed") << share.dump();
        std::string error = share["Error"].is_string() ? share["Error"].get<std::string>() : share.dump();
        EXPECT_NE(error.find(path_.string() + " now leads to another folder"), std::string::npos) << error;
        // A container create that binds it is refused with that failure.
        auto refused = shares_->copy_failure({bind()});
        EXPECT_NE(refused.value_or("").find(path_.string() + " now leads to another folder"), std::string::npos)
            << refused.value_or("not refused");
        stop();
        // Nothing reached the folder the path now leads to, nor came from it into the copy.
        EXPECT_EQ(names_in(other_), std::set<std::string>{"theirs.txt"});
        if (fs::exists(real)) {
          EXPECT_FALSE(fs::exists(real / "from-container.txt"));
        }
        EXPECT_EQ(names_in(copy()), copy_before);
      }
      stop();
    }
  }
}

// A share remembered by a supervisor that pinned nothing gets its folder pinned at its next start.
TEST_F(SharePin, AShareRememberedWithoutItsFolderIsPinnedAtItsNextStart) {
  fs::create_directories(path_);
  write_text(path_ / "mine.txt", "mine\n");
  write_text(root_ / "shares.json",
             Json::array({{{"Id", share_id(path_.string())}, {"Path", path_.string()}, {"Containers", {"web"}}}}).dump());
  start();
  ASSERT_EQ(settled()["State"], "mirroring");
  stop();
  Json entry = registry()[0];
  EXPECT_EQ(entry["Containers"], Json::array({"web"}));
  EXPECT_TRUE(entry["Folder"].is_object()) << entry.dump();

  fs::remove_all(path_);
  fs::create_directory_symlink(other_, path_);
  start();
  EXPECT_EQ(settled()["State"], "failed");
  stop();
  EXPECT_EQ(names_in(other_), std::set<std::string>{"theirs.txt"});
}

}  // namespace
}  // namespace pemrow::standin
