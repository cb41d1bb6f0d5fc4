/*
 * Builds the JSON view of the disk page from a DiskState and the current time, without measuring
 * anything itself. Each part depends on its own optional: the rows, total and note on the report,
 * the two cards on the image and the host info, and the stamp on the update time. A missing
 * measurement therefore blanks only its own part, as null or a dash.
 */
#include "app-windows/resources/disk_page.h"

#include <algorithm>
#include <cmath>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/resources/disk_size_text.h"

namespace pemrow::resources {

namespace {

nlohmann::json card(std::string label, std::string value, std::string detail) {
  return {{"detail", std::move(detail)}, {"label", std::move(label)}, {"value", std::move(value)}};
}

// Gives the size and, when there is a total, its share: 333 of 1000 becomes "333 B (33%)".
std::string reclaimable_text(const Usage& usage) {
  std::string text = format_usage_size(usage.reclaimable);
  // Without a positive total there is no share to show, and the division below would have a zero
  // divisor.
  if (usage.total_size < 1) return text;
  // Multiplying as double avoids the integer overflow that a large byte count times 100 could
  // cause.
  double share = static_cast<double>(usage.reclaimable) * 100.0 / static_cast<double>(usage.total_size);
  // The clamp handles reports that do not add up: 5000 of 1000 gives 100 and -5 of 1000 gives 0.
  // Truncating instead of rounding makes 999 of 1000 show 99%, not 100%.
  auto percent = static_cast<int>(std::trunc(std::clamp(share, 0.0, 100.0)));
  return text + " (" + std::to_string(percent) + "%)";
}

}  // namespace

// The error and the loading flag go too, so the next view equals that of a fresh state;
// present_disk_page does not read the again flag.
void DiskState::clear() {
  error.reset();
  info.reset();
  image.reset();
  report.reset();
  updated.reset();
  loading = false;
}

// An unmeasured row keeps its counts but shows dashes for both sizes. Its numeric size is 0, so
// that summing the rows adds nothing for it.
nlohmann::json present_disk_row(std::string_view kind, std::string title, const Usage& usage, bool measured) {
  return {{"active", usage.active_count},
          {"kind", kind},
          {"reclaimable_text", measured ? reclaimable_text(usage) : "\u2014"},
          {"size", measured ? usage.total_size : 0},
          {"size_text", measured ? format_usage_size(usage.total_size) : "\u2014"},
          {"title", std::move(title)},
          {"total", usage.total_count}};
}

nlohmann::json present_disk_page(const DiskState& disk, std::chrono::system_clock::time_point now) {
  // Null rows mean that there is no report yet, which differs from a report whose sizes are all
  // zero.
  nlohmann::json rows = nullptr, note = nullptr;
  std::string total = "\u2014";
  if (disk.report) {
    const DiskReport& r = *disk.report;
    bool volumes_measured = volume_sizes_known(r);
    rows = nlohmann::json::array({
        present_disk_row("images", i18n::translate("common.images"), r.image_usage, true),
        present_disk_row("containers", i18n::translate("common.containers"), r.container_usage, true),
        present_disk_row("volumes", i18n::translate("resources.diskPresenter.localVolumes"), r.volume_usage, volumes_measured),
        present_disk_row("build", i18n::translate("resources.diskPresenter.buildCache"), r.build_cache_usage, true),
    });
    // The total is summed from the rows and so matches what they show: images of 2000 and
    // containers of 500, beside unmeasured volumes, give 2500 whatever volume size the report
    // claims.
    std::int64_t sum = 0;
    for (const auto& row : rows) sum += row["size"].get<std::int64_t>();
    total = format_usage_size(sum);
    if (!volumes_measured) note = i18n::translate("windows.disk.volumeSizesUnknown");
  }
  nlohmann::json updated = nullptr, updated_help = nullptr;
  if (disk.updated) {
    using std::chrono::floor;
    using std::chrono::seconds;
    // Both times are cut down to whole seconds before they are compared and formatted.
    std::string stamp = i18n::format_timestamp(floor<seconds>(*disk.updated), floor<seconds>(now));
    updated = i18n::translate_with_args("resources.diskPage.updated", {stamp});
    updated_help = i18n::translate_with_args("resources.diskPage.measuredSizesAreMeasuredWhenThePageOpensWhen", {stamp});
  }
  nlohmann::json data_disk =
      disk.image ? card(i18n::translate("resources.diskPage.dataDiskImage"),
                        i18n::translate_with_args("resources.diskPage.onYourMac", {format_disk_size(true, disk.image->size)}),
                        i18n::display_path(disk.image->path))
                 : card(i18n::translate("resources.diskPage.dataDiskImage"), "\u2014",
                        i18n::translate("resources.diskPage.notPrepared"));
  // The error is filled independently of the rows, so one view can carry both. For the free space,
  // the 0 passed when info is missing is only a filler: the flag beside it makes the value a dash.
  return {{"data_disk", std::move(data_disk)},
          {"error", disk.error ? nlohmann::json(*disk.error) : nlohmann::json(nullptr)},
          {"header",
           {{"active", i18n::translate("resources.diskPage.active")},
            {"kind", i18n::translate("resources.diskPage.type")},
            {"reclaimable", i18n::translate("resources.diskPage.reclaimable")},
            {"size", i18n::translate("resources.diskPage.size")},
            {"total", i18n::translate("resources.diskPage.total")}}},
          {"host_free", card(i18n::translate("resources.diskPage.macFreeSpace"),
                             format_disk_size(disk.info.has_value(), disk.info ? disk.info->available : 0),
                             i18n::translate("resources.diskPage.onTheVolumeThatHoldsContainerData"))},
          {"label", i18n::translate("resources.diskPage.dockerDiskUsage")},
          {"loading", disk.loading},
          {"note", std::move(note)},
          {"refresh", i18n::translate("common.refresh")},
          {"refresh_help", i18n::translate("resources.resourceHeaderActions.measureDiskUsageAgain")},
          {"rows", std::move(rows)},
          {"total", total},
          {"unavailable", i18n::translate("resources.diskPage.diskUsageIsNotAvailable")},
          {"updated", std::move(updated)},
          {"updated_help", std::move(updated_help)}};
}

}  // namespace pemrow::resources
