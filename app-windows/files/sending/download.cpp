#include "app-windows/files/sending/download.h"

#include "app-windows/files/extract/extract_error_text.h"
#include "app-windows/files/extract/names.h"
#include "app-windows/files/sending/staging_folder.h"
#include "app-windows/i18n/catalogue.h"
#include "app-windows/pipes/request.h"
#include "core/runtime/runtime.h"
#include "core/text/percent_encode.h"

namespace pemrow::files {
namespace {

std::string ended_early_text() { return i18n::translate("files.transfers.theDownloadEndedBeforeTheArchiveWasCompleteWas"); }

}  // namespace

Task<std::expected<Saved, std::string>> download_item(DownloadRequest request,
                                                      std::shared_ptr<const std::atomic<bool>> cancel,
                                                      DownloadProgress progress) {
  using Failure = std::unexpected<std::string>;
  auto folder = open_staging_folder("pemrow-downloads");
  if (!folder) co_return Failure(long_text(folder.error()));
  auto staging = StagingFile::create(*folder, ".tar");  // removed on every way out
  if (!staging) co_return Failure(long_text(staging.error()));

  std::string target =
      "/containers/" + text::percent_encode(request.container) + "/archive?path=" + text::percent_encode(request.path);
  auto reply = co_await pipes::request(request.pipe, "GET", target);
  if (!reply) co_return Failure(short_text(reply.error()));

  std::uint64_t received = 0;
  std::string chunk;
  for (;;) {
    if (cancel->load()) co_return Failure(i18n::translate("files.filesTab.cancelled"));
    chunk.clear();
    auto more = co_await pipes::read_more(*reply, chunk);
    if (!more) co_return Failure(ended_early_text());
    if (!chunk.empty()) {
      if (auto written = platform::write_all(staging->handle(), chunk); !written)
        co_return Failure(long_text(written.error()));
      received += chunk.size();
      progress(received);
    }
    if (!*more) break;
  }
  staging->handle().reset();
  std::string destination = unique_file_name(request.downloads, request.name, request.is_folder);
  // The engine always sends at least the item's own header: an empty reply saved nothing, and an
  // empty folder in its place would report a success that did not happen.
  if (received == 0)
    co_return Failure(extract_error_text(ExtractError{ExtractError::Kind::missing_entry, destination}));

  // The closure holds references only: g++ 12 mishandles the destruction of non-trivial
  // temporaries handed to a coroutine within a co_await expression.
  const std::string& archive = staging->path();
  const bool is_folder = request.is_folder;
  const std::atomic<bool>& stop = *cancel;
  auto extract = [&archive, is_folder, &destination, &stop] {
    return extract_tar_archive(archive, is_folder, destination, stop);
  };
  auto extracted = co_await runtime::offload(extract);
  if (!extracted) {
    if (extracted.error().kind == ExtractError::Kind::malformed) co_return Failure(ended_early_text());
    co_return Failure(extract_error_text(extracted.error()));
  }
  co_return Saved{destination, *extracted};
}

}  // namespace pemrow::files
