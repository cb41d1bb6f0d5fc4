#include "standin/shares/conflict_copy.h"

#include <ctime>

#include <fmt/format.h>

namespace pemrow::standin {

std::string conflict_stamp(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}

std::string conflict_copy_name(std::string_view name, std::string_view stamp, int attempt) {
  // The extension starts at the last dot that is not the first character: ".env" has none, so
  // its copy stays a dot file with the marker after the whole name.
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string suffix = attempt > 1 ? fmt::format("-{}", attempt) : std::string();
  return fmt::format("{}{}{}{}{}", name.substr(0, dot), conflict_marker, stamp, suffix, name.substr(dot));
}

}  // namespace pemrow::standin
