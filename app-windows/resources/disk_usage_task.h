#pragma once
// One measurement of the disk page: the engine's disk usage report and the supervisor's data disk
// read together, then the size of the data disk image file. A trigger while one runs asks for one
// more round and returns at once, so overlapping triggers give at most one measurement and one
// repetition.

#include <filesystem>
#include <memory>

#include "core/runtime/task.h"

namespace pemrow::resources {

class ResourcesPage;

// The machine's data disk image under the data root.
std::filesystem::path data_disk_image_path(const std::filesystem::path& root);

Task<void> disk_usage_task(std::shared_ptr<ResourcesPage> page);

}  // namespace pemrow::resources
