#pragma once
// An upload row's task: copies local files and folders into a folder of a container. It lists the
// folder once, asks the user about every name that is taken, and only then builds the archives
// (in the user's own staging folder) and sends them; entries of the other kind are replaced in
// place. The row shows the outcome, and the tab is reloaded when it still shows that folder.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app-windows/files/files.h"

namespace pemrow::files {

struct UploadJob {
  std::string pipe;                  // the docker pipe
  std::string container;             // container id
  std::string folder;                // the target folder, as the tab showed it
  std::vector<std::string> sources;  // local paths, in the order picked or dropped
  std::uint64_t id = 0;              // the transfer row
};

// True when something was sent; false when nothing was (stopped, skipped, or the question went
// away); else the row's text. Nothing is built or sent before every clash has its answer.
Task<std::expected<bool, std::string>> send_upload(std::shared_ptr<Files> files, UploadJob job,
                                                   std::shared_ptr<std::atomic<bool>> cancel);

Task<void> upload_task(std::shared_ptr<Files> files, UploadJob job, std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace pemrow::files
