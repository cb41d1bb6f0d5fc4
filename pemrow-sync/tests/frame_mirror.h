/*
 * Replays the agent's frames onto a second folder and describes how that folder differs from the
 * served one. Frames must be applied in the order they came: a Put opens a transfer, the Data
 * after it gather in a buffer, and the file is written once the announced size is reached, while
 * the other changes act on the folder at once. A missing parent folder or rename source is noted
 * in the faults and the replay goes on, so a test checks the faults as well as the two listings.
 */
#pragma once
// The supervisor's copy of the served tree in a second real folder: the agent's frames applied to
// it as they come, and both trees listed for comparison.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/sync/proto/frame.h"
#include "core/sync/proto/codec.h"

namespace pemrow::sync {

// One entry of a listed tree: kind, permission bits, and the bytes of a file or a link's target.
inline std::string entry_text(const std::string& full) {
  struct stat st;
  if (lstat(full.c_str(), &st) != 0) return "gone";
  std::ostringstream out;
  out << std::oct << (st.st_mode & 07777) << std::dec;
  if (S_ISDIR(st.st_mode)) return "dir " + out.str();
  // No permission bits here: a Symlink frame carries none to compare.
  if (S_ISLNK(st.st_mode)) return "link -> " + std::filesystem::read_symlink(full).string();
  std::ifstream in(full, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return "file " + out.str() + " [" + bytes.str() + "]";
}

// Every path under the folder, ignoring the agent's temporary files.
inline std::map<std::string, std::string> list_tree(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    // The extra one drops the slash, so "/t/d/f" under "/t" becomes "d/f"; the folder must be
    // given without a trailing slash.
    std::string rel = it->path().string().substr(dir.size() + 1);
    if (rel.ends_with(".pemrow-sync~")) continue;
    entries[rel] = entry_text(it->path().string());
  }
  return entries;
}

// The differences between two listings, one line each, for a readable failure.
inline std::string tree_differences(const std::map<std::string, std::string>& tree,
                                    const std::map<std::string, std::string>& mirror) {
  std::ostringstream out;
  for (const auto& [path, text] : tree) {
    auto other = mirror.find(path);
    if (other == mirror.end()) out << "  only in the tree: " << path << " " << text << "\n";
    else if (other->second != text) out << "  " << path << ": tree " << text << ", mirror " << other->second << "\n";
  }
  // Paths in both listings were compared above, so this pass looks only for missing ones.
  for (const auto& [path, text] : mirror)
    if (!tree.contains(path)) out << "  only in the mirror: " << path << " " << text << "\n";
  return out.str();
}

struct FrameMirror {
  std::string dir;
  std::optional<Put> put;  // the Put whose Data is still coming
  std::string bytes;
  std::vector<std::string> faults;  // frames that could not be applied: the agent sent something impossible

  std::string at(const std::string& rel) const { return dir + "/" + rel; }

  void fault(const std::string& text) { faults.push_back(text); }

  void clear(const std::string& rel) {
    std::error_code ignored;
    std::filesystem::remove_all(at(rel), ignored);
  }

  void store_put() {
    // Taken out and reset first, so that the early return below leaves no transfer open.
    Put p = std::move(*put);
    put.reset();
    struct stat st;
    // A rename cannot put a file over a folder; a file or link at the name is simply replaced.
    if (lstat(at(p.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) clear(p.path);
    std::string temp = at(p.path) + ".mirror-temp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << bytes;
      if (!out) return fault("Put " + p.path + ": its folder is missing");
    }
    chmod(temp.c_str(), p.mode);
    std::filesystem::rename(temp, at(p.path));
  }

  void apply(const Frame& frame) {
    if (put) {
      if (auto* data = std::get_if<Data>(&frame)) {
        bytes += data->bytes;
        // With a size of 5, Data of 3 bytes waits and 2 more store the file.
        if (bytes.size() >= put->size) store_put();
        return;
      }
      // The unfinished Put is dropped, but the frame that broke it off is still applied below.
      fault("a frame before the last Data of Put " + put->path);
      put.reset();
    }
    std::visit(
        [&](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, Put>) {
            put = f;
            bytes.clear();
            // An empty file has no Data to trigger the store.
            if (f.size == 0) store_put();
          } else if constexpr (std::is_same_v<F, Mkdir>) {
            struct stat st;
            if (lstat(at(f.path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
              clear(f.path);
              if (mkdir(at(f.path).c_str(), f.mode) != 0) return fault("Mkdir " + f.path + ": its folder is missing");
            }
            // Sets the bits mkdir lost to the umask, and those of a folder that was already there.
            chmod(at(f.path).c_str(), f.mode);
          } else if constexpr (std::is_same_v<F, Remove>) {
            clear(f.path);
          } else if constexpr (std::is_same_v<F, Rename>) {
            struct stat st;
            // Checked before the target is cleared, so a missing source does not cost the mirror
            // its target.
            if (lstat(at(f.from).c_str(), &st) != 0) return fault("Rename of " + f.from + ", which the mirror lacks");
            clear(f.to);
            if (rename(at(f.from).c_str(), at(f.to).c_str()) != 0) fault("Rename " + f.from + " -> " + f.to + " failed");
          } else if constexpr (std::is_same_v<F, Symlink>) {
            clear(f.path);
            if (symlink(f.target.c_str(), at(f.path).c_str()) != 0) fault("Symlink " + f.path + ": its folder is missing");
          } else if constexpr (std::is_same_v<F, Chmod>) {
            if (chmod(at(f.path).c_str(), f.mode) != 0) fault("Chmod of " + f.path + ", which the mirror lacks");
          }
        },
        frame);
  }

  // A Put left open at the end of one batch is continued by the next.
  void apply(const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) apply(frame);
  }
};

}  // namespace pemrow::sync
