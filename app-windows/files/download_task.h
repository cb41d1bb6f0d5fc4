#pragma once
// A download row's task: saves the item into the user's Downloads folder and reports its progress
// and end on the row.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app-windows/files/files.h"

namespace pemrow::files {

struct DownloadJob {
  std::string pipe;       // the docker pipe
  std::string container;  // container id
  std::string path;       // the item's path in the container
  std::string name;       // the item's name
  bool is_folder = false;
  std::uint64_t id = 0;   // the transfer row
};

Task<void> download_task(std::shared_ptr<Files> files, DownloadJob job, std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace pemrow::files
