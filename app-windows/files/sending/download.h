#pragma once
// Saves one item of a container's file system, a file or a whole folder, into a folder of the
// user's: the engine's tar archive of the item is streamed into a staging file, then extracted
// under a free name beside what is there. Nothing of a failed download stays behind.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app-windows/files/extract/extract.h"
#include "core/runtime/task.h"

namespace pemrow::files {

struct DownloadRequest {
  std::string pipe;          // the docker pipe
  std::string container;     // container id
  std::string path;          // the item's path in the container
  std::string name;          // the item's name, which the saved item takes (numbered on a clash)
  bool is_folder = false;    // the item is a directory
  std::string downloads;     // the folder it is saved in
};

struct Saved {
  std::string destination;
  ExtractOutcome outcome;
};

// Reports the bytes received so far after every chunk.
using DownloadProgress = std::function<void(std::uint64_t received)>;

// The saved item, or the text the transfer row shows.
Task<std::expected<Saved, std::string>> download_item(DownloadRequest request,
                                                      std::shared_ptr<const std::atomic<bool>> cancel,
                                                      DownloadProgress progress);

}  // namespace pemrow::files
