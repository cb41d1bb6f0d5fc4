/*
 * Lays out one data root's engine folder, writes the private configuration into it and builds the
 * command line and environment that point the engine at those files. The layout is plain paths,
 * computed once and passed to the other functions; the files must be prepared before the command
 * is run. Two more functions clean up after the engine has ended, finding its processes and mounts
 * by the folder's path.
 */
#include "standin/machine/engine_layout.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "standin/config/config_toml.h"
#include "standin/machine/engine_registries.h"

namespace pemrow::standin {
namespace {

// The file system type that statfs reports for overlayfs.
constexpr long kOverlayMagic = 0x794c7630;

// TOML basic strings: backslash and quote escaped.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    // For example, the path a"b is written as "a\"b", so a quote in a folder name cannot end the
    // TOML string early.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The kernel writes blanks and backslashes in mount paths as a backslash and three octal digits:
// \040 gives 0*64 + 4*8 + 0 = 32, a space.
std::string unescape_mountinfo(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

// Only computes the paths; nothing is created until the files are prepared.
EngineLayout engine_layout(const std::filesystem::path& root, const std::filesystem::path& socket) {
  EngineLayout layout;
  layout.dir = root / "engine";
  layout.containers_conf = layout.dir / "containers.conf";
  layout.storage_conf = layout.dir / "storage.conf";
  layout.registries_conf = layout.dir / "registries.conf";
  layout.storage = layout.dir / "storage";
  layout.run = layout.dir / "run";
  layout.networks = layout.dir / "networks";
  layout.socket = socket;
  layout.log = root / "logs" / "engine.log";
  return layout;
}

std::string storage_driver_for(const std::filesystem::path& dir) {
  struct statfs fs{};
  // If statfs fails, the answer is overlay, so the folder should exist before this is asked.
  if (::statfs(dir.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayMagic) return "vfs";
  return "overlay";
}

Status prepare_engine_files(const EngineLayout& layout) {
  std::error_code ec;
  // The engine's own temporary files (it keeps the archive of each image load there and never
  // removes it) stay in its folder and go at each start, not in the machine's shared /tmp.
  std::filesystem::remove_all(layout.run / "tmp", ec);
  // Folders that already exist are no error here, so storage and networks of earlier runs are
  // kept.
  for (const auto& dir : {layout.dir, layout.storage, layout.run, layout.run / "tmp", layout.networks, layout.log.parent_path()}) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(with_context(fmt::format("create {}", dir.string()), system_error(ec.value(), ec.message())));
  }
  // runc, because crun cannot start containers under a hybrid cgroup hierarchy; explicit limits,
  // because without them a container start fails setting RLIMIT_NOFILE and RLIMIT_NPROC.
  std::string containers = fmt::format(
      "[containers]\n"
      "default_ulimits = [\"nofile=1024:1024\", \"nproc=1024:1024\"]\n"
      "[engine]\n"
      "runtime = \"runc\"\n"
      "tmp_dir = {}\n"
      "events_logger = \"file\"\n"
      "[network]\n"
      "network_config_dir = {}\n",
      quoted(layout.run / "libpod"), quoted(layout.networks));
  std::string storage = fmt::format(
      "[storage]\n"
      "driver = \"{}\"\n"
      "graphroot = {}\n"
      "runroot = {}\n",
      storage_driver_for(layout.dir), quoted(layout.storage), quoted(layout.run / "storage"));
  if (auto written = write_file_atomically(layout.containers_conf, containers); !written) return written;
  // An unset variable is a null pointer, which must not reach the string view parameter; it stands
  // for no further registries.
  const char* extra = std::getenv(insecure_registries_variable);
  if (auto written = write_file_atomically(layout.registries_conf, registries_conf(extra ? extra : "")); !written)
    return written;
  return write_file_atomically(layout.storage_conf, storage);
}

std::vector<std::string> engine_command(const EngineLayout& layout) {
  // A time of 0 turns off the service's idle timeout, so it does not exit when no requests come.
  return {"podman", "system", "service", "--time=0", "unix://" + layout.socket.string()};
}

std::vector<std::string> engine_environment(const EngineLayout& layout) {
  return {"TMPDIR=" + (layout.run / "tmp").string(), "CONTAINERS_CONF=" + layout.containers_conf.string(),
          "CONTAINERS_STORAGE_CONF=" + layout.storage_conf.string(),
          "CONTAINERS_REGISTRIES_CONF=" + layout.registries_conf.string()};
}

void release_engine_mounts(const EngineLayout& layout) {
  std::ifstream in("/proc/self/mountinfo");
  std::vector<std::string> mounts;
  // The closing slash keeps a sibling apart: /data/engine/ does not match a mount under
  // /data/engine2.
  std::string prefix = layout.dir.string() + "/";
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devices, root, mount_point;
    // The fifth field of a mountinfo line is the mount point; the four before it are read only to
    // get there.
    if (!(fields >> id >> parent >> devices >> root >> mount_point)) continue;
    std::string point = unescape_mountinfo(mount_point);
    if (point.starts_with(prefix)) mounts.push_back(point);
  }
  // A mount inside another has the longer path, so sorting by length puts it ahead of the one that
  // holds it.
  std::sort(mounts.begin(), mounts.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // A lazy unmount detaches the mount even while some process still uses it.
  for (const auto& point : mounts) ::umount2(point.c_str(), MNT_DETACH);
}

void end_engine_processes(const EngineLayout& layout) {
  std::string prefix = layout.dir.string() + "/";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    int pid = 0;
    // Entries of /proc that are not processes do not start with a number, and this process must
    // not kill itself.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{} || pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    // The arguments in cmdline are separated by NUL bytes. One has to begin with the folder's path
    // to count; a form like --root=/data/engine/x does not match.
    for (std::string arg; std::getline(in, arg, '\0');) {
      if (arg.starts_with(prefix)) {
        ::kill(pid, SIGKILL);
        break;
      }
    }
  }
}

}  // namespace pemrow::standin
