#pragma once
// The disk page: the engine's disk usage report as four rows (images, containers, local volumes,
// build cache), the size of the machine's data disk image, and the free space where the
// container data lives. Measurements are kept across failures: a failed read sets the error and
// keeps the last good report beside it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app-windows/resources/records/engine_resources.h"

namespace pemrow::resources {

struct DiskImage {
  std::int64_t size = 0;
  std::string path;
};

struct DiskState {
  std::optional<std::string> error;  // the last failed report read
  std::optional<InfoDisk> info;
  std::optional<DiskImage> image;  // absent when the file cannot be read
  std::optional<DiskReport> report;
  std::optional<std::chrono::system_clock::time_point> updated;  // of the last good report
  bool loading = false;  // a measurement is under way
  bool again = false;  // asked for once more while one was under way

  // Forgets the measurements (the engine went away); a pending repetition stays asked for.
  void clear();
};

nlohmann::json present_disk_row(std::string_view kind, std::string title, const Usage& usage, bool measured);
nlohmann::json present_disk_page(const DiskState& disk, std::chrono::system_clock::time_point now);

}  // namespace pemrow::resources
