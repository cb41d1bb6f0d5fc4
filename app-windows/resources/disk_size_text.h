#pragma once
// Byte counts as the resource pages write them: decimal units (powers of 1,000), one decimal
// below 100 of a unit, "bytes" below 1,000.

#include <cstdint>
#include <string>

namespace pemrow::resources {

// "—" when not present; negatives count as 0. "999 bytes", "1.0 KB", "1000 KB", "150 GB".
std::string format_disk_size(bool present, std::int64_t bytes);
// The disk table's form: as format_disk_size from 1,000 on, "N B" below.
std::string format_usage_size(std::int64_t bytes);

}  // namespace pemrow::resources
