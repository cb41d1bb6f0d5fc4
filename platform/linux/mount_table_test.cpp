#include "platform/linux/mount_table.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/network_folder.h"
#include "tests/test_env/test_env.h"

namespace pemrow::platform {
namespace {

namespace fs = std::filesystem;

std::vector<Mount> recorded(const std::string& name) {
  std::ifstream in(fs::path(PEMROW_MOUNT_TABLES) / name);
  std::stringstream text;
  text << in.rdbuf();
  return parse_mount_table(text.str());
}

TEST(MountTable, FoldersAreDecidedByTheLongestMountPointOfRecordedTables) {
  struct Case {
    std::string table;
    std::string path;
    std::string point;  // the mount that holds it; empty: none
    bool network;
  } cases[] = {
      {"desktop.mountinfo", "/home/me/src/app", "/home", false},
      {"desktop.mountinfo", "/srv/projects", "/srv/projects", true},
      {"desktop.mountinfo", "/srv/projects/", "/srv/projects", true},
      {"desktop.mountinfo", "/srv/projects/shop/not-yet-made", "/srv/projects", true},
      {"desktop.mountinfo", "/srv/projectsx", "/", false},  // whole parts only
      {"desktop.mountinfo", "/srv/projects/cache/x", "/srv/projects/cache", false},  // a local mount inside
      {"desktop.mountinfo", "/srv/projects/cache/../shop", "/srv/projects", true},   // ".." by name
      {"desktop.mountinfo", "/srv//projects/./shop", "/srv/projects", true},
      {"desktop.mountinfo", "/srv/local/../projects", "/srv/projects", true},
      {"desktop.mountinfo", "/mnt/team share/docs", "/mnt/team share", true},  // "\040" in the table
      {"desktop.mountinfo", "/mnt/team\\040share", "/", false},                 // the escape is not a name
      {"desktop.mountinfo", "/mnt/back\\slash/x", "/mnt/back\\slash", true},   // "\134", typed smb3
      {"desktop.mountinfo", "/home/me/remote/code", "/home/me/remote", true},  // fuse.sshfs
      {"desktop.mountinfo", "/run/user/1000/gvfs/smb-share:server=nas", "/run/user/1000/gvfs", true},
      {"desktop.mountinfo", "/run/user/1000/doc/1234", "/run/user/1000/doc", false},  // a local FUSE program
      {"desktop.mountinfo", "/mnt/stack/x", "/mnt/stack", false},  // the later of two mounts on one point
      {"desktop.mountinfo", "/", "/", false},
      {"desktop.mountinfo", "relative/srv/projects", "", false},
      {"desktop.mountinfo", "", "", false},
      {"container-host.mountinfo", "/data/smb\ttab/a", "/data/smb\ttab", true},  // "\011"; many optional fields
      {"container-host.mountinfo", "/data/nfs-old/f", "/data/nfs-old", true},
      {"container-host.mountinfo", "/data/nfs-old/fuse/f", "/data/nfs-old/fuse", false},
      // A FUSE mount without its program's name in the type is not known to be remote.
      {"container-host.mountinfo", "/data/plain-fuse/x", "/data/plain-fuse", false},
      {"container-host.mountinfo", "/run/netns/netns-626c5233", "/run/netns/netns-626c5233", false},
      // Lines that do not read as mounts are left out; the rest of the table still counts.
      {"container-host.mountinfo", "/relative/point", "/", false},
      {"container-host.mountinfo", "/data/no-type", "/", false},
      {"empty.mountinfo", "/srv/projects", "", false},
  };
  for (const auto& c : cases) {
    auto table = recorded(c.table);
    const Mount* mount = mount_of(table, c.path);
    EXPECT_EQ(mount ? mount->point : "", c.point) << c.table << " " << c.path;
    EXPECT_EQ(mount && is_network_type(mount->type), c.network) << c.table << " " << c.path;
  }
}

TEST(MountTable, TablesAreReadWithTheirEscapesAndOnlyWellFormedLines) {
  EXPECT_EQ(recorded("container-host.mountinfo"),
            (std::vector<Mount>{{"/proc", "proc"},
                                {"/", "ext4"},
                                {"/tmp/pod/storage/vfs-containers/38d043e7/userdata/shm", "tmpfs"},
                                {"/run/netns", "ext4"},
                                {"/run/netns/netns-626c5233", "nsfs"},
                                {"/data/smb\ttab", "smb3"},
                                {"/data/nfs-old", "nfs"},
                                {"/data/nfs-old/fuse", "fuse.mystery"},
                                {"/data/plain-fuse", "fuse"}}));
  // A backslash not followed by three octal digits stays as it is; points are resolved by name.
  EXPECT_EQ(parse_mount_table("1 1 0:1 / /a\\08\\1\\ rw - t\\040x s o\n"
                              "2 1 0:2 / //b/./c/../d/ rw - t s o\n"),
            (std::vector<Mount>{{"/a\\08\\1\\", "t x"}, {"/b/d", "t"}}));
}

// The table in a private mount namespace of one thread: a tmpfs mounted and unmounted there is seen
// at the next question, on a folder whose name the table escapes. Needs the right to make a mount
// namespace (root in CI).
TEST(MountTable, TheLiveTableFollowsMountsAndUnmounts) {
  testing::TestEnv env;
  const fs::path folder = env.dir() / "with space";
  fs::create_directories(folder);
  std::string skipped;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      skipped = "no private mount namespace: " + std::string(std::strerror(errno));
      return;
    }
    MountTable table("/proc/thread-self/mountinfo");
    auto before = table.mount_of(folder.string());
    ASSERT_TRUE(before);
    EXPECT_NE(before->point, folder.string());
    ASSERT_EQ(::mount("none", folder.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    EXPECT_EQ(table.mount_of((folder / "sub").string()), (Mount{folder.string(), "tmpfs"}));
    ASSERT_EQ(::umount2(folder.c_str(), 0), 0) << std::strerror(errno);
    EXPECT_EQ(table.mount_of((folder / "sub").string()), before);
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(MountTable, ATableThatCannotBeReadHoldsNoMountAndTheProcessTableHoldsTheRoot) {
  testing::TestEnv env;
  MountTable missing((env.dir() / "no-such-table").string());
  EXPECT_EQ(missing.mount_of("/srv/projects"), std::nullopt);
  EXPECT_FALSE(is_network_folder(env.dir().string()));
  EXPECT_FALSE(is_network_folder("relative"));
  MountTable own;
  ASSERT_TRUE(own.mount_of("/"));
  EXPECT_EQ(own.mount_of("/")->point, "/");
}

}  // namespace
}  // namespace pemrow::platform
