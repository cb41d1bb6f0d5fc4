/*
 * Resolves the Downloads folder, runs the download and reports each stage on the transfer row.
 * Every way out leaves the row with an end state, either Failed or Done.
 */
#include "app-windows/files/download_task.h"

#include "app-windows/files/sending/download.h"
#include "platform/shell/known_folders.h"

namespace pemrow::files {

Task<void> download_task(std::shared_ptr<Files> files, DownloadJob job, std::shared_ptr<std::atomic<bool>> cancel) {
  auto downloads = shell::downloads_folder();
  if (!downloads) {
    files->update_transfer(job.id, Failed{long_text(downloads.error())});
    co_return;
  }
  DownloadRequest request{job.pipe, job.container, job.path, job.name, job.is_folder, *downloads};
  const std::uint64_t id = job.id;
  // The callback holds its own share of `files` and a copy of the id, so it does not depend on
  // this coroutine's frame.
  DownloadProgress progress = [files, id](std::uint64_t received) { files->update_transfer(id, Downloading{received}); };
  auto pending = download_item(std::move(request), cancel, std::move(progress));
  auto saved = co_await std::move(pending);
  if (!saved) {
    files->update_transfer(id, Failed{saved.error()});
    co_return;
  }
  const std::string& destination = saved->destination;
  files->update_transfer(id, Done{saved_text(destination, saved->outcome.skipped, saved->outcome.renamed), destination});
}

}  // namespace pemrow::files
