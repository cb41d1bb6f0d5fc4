/*
 * Tells whether a disk report holds a measured size for every volume it lists.
 */
#include "app-windows/resources/records/engine_resources.h"

namespace pemrow {

bool volume_sizes_known(const DiskReport& report) {
  // A report without a list has nothing unmeasured, and the same goes for an empty list.
  if (!report.volumes) return true;
  for (const DfVolume& volume : *report.volumes)
    if (!volume.usage_data || volume.usage_data->size < 0) return false;
  return true;
}

}  // namespace pemrow
