/*
 * Measures disk use for the page in rounds: two pipe requests run together, the image file is
 * sized off the coroutine, and one state update stores the outcome. The `loading` and `again`
 * flags in the shared state let a single task do the work while later triggers only request
 * another round.
 */
#include "app-windows/resources/disk_usage_task.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app-windows/pipes/get_json.h"
#include "app-windows/resources/resources_page.h"
#include "core/runtime/runtime.h"

namespace pemrow::resources {

using namespace boost::asio::experimental::awaitable_operators;

namespace {

// The error_code overload makes a missing or unreadable file come back as no image instead of an
// exception.
std::optional<DiskImage> measure_image(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return DiskImage{static_cast<std::int64_t>(size), path.string()};
}

}  // namespace

std::filesystem::path data_disk_image_path(const std::filesystem::path& root) { return root / "wslc" / "storage.vhdx"; }

Task<void> disk_usage_task(std::shared_ptr<ResourcesPage> page) {
  bool first = page->with_state([](ResourcesState& state) {
    if (state.disk.loading) {
      state.disk.again = true;
      return false;
    }
    state.disk.loading = true;
    return true;
  });
  if (!first) co_return;
  page->publish();
  const std::string& pipe = page->docker_pipe();
  for (;;) {
    auto reading = pipes::get_json<DiskReport>(pipe, "/system/df") && pipes::get_json<PemrowInfo>(pipe, "/pemrow/info");
    auto [report, info] = co_await std::move(reading);
    // The work refers to the path in this frame: g++ 12 can destroy what a coroutine's lambda
    // captures by value twice.
    const std::filesystem::path path = data_disk_image_path(page->root());
    auto image = co_await runtime::offload([&path] { return measure_image(path); });
    bool again = page->with_state([&](ResourcesState& state) {
      DiskState& disk = state.disk;
      if (report) {
        disk.report = std::move(*report);
        disk.error.reset();
        disk.updated = std::chrono::system_clock::now();
      } else {
        // A failed report leaves the previous report and its update time in place beside the new
        // error.
        disk.error = short_text(report.error());
      }
      if (info) disk.info = info->disk;
      disk.image = std::move(image);
      // Reading and clearing `again` in the same update that stores the results makes a request
      // that arrived mid-round cause exactly one more loop.
      return std::exchange(disk.again, false);
    });
    if (!again) break;
  }
  page->disk_done();
}

}  // namespace pemrow::resources
