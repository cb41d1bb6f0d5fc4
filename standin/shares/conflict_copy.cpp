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

namespace {

// The longest start of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string conflict_copy_name(std::string_view name, std::string_view stamp, int attempt) {
  // The extension starts at the last dot that is not the first character: ".env" has none, so
  // its copy stays a dot file with the marker after the whole name.
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string suffix = attempt > 1 ? fmt::format("-{}", attempt) : std::string();
  std::string marker = fmt::format("{}{}{}", conflict_marker, stamp, suffix);
  // A name too long for the marker is shortened before it, the extension dropped only when it
  // alone leaves no room: a copy that cannot be made would lose the container's version.
  std::string_view stem = name.substr(0, dot), extension = name.substr(dot);
  if (marker.size() + extension.size() > max_name_bytes - 1) extension = {};
  stem = cut(stem, max_name_bytes - marker.size() - extension.size());
  return fmt::format("{}{}{}", stem, marker, extension);
}

bool is_conflict_copy_of(std::string_view copy, std::string_view name) {
  constexpr std::size_t stamp_size = 16;  // 20261217T203000Z
  // The marker may stand more than once (a copy of a copy); each is tried as the copy's own.
  for (std::size_t mark = copy.find(conflict_marker); mark != std::string_view::npos; mark = copy.find(conflict_marker, mark + 1)) {
    std::size_t stamp_at = mark + conflict_marker.size();
    if (copy.size() < stamp_at + stamp_size) return false;
    std::string_view stamp = copy.substr(stamp_at, stamp_size);
    int attempt = 1;
    std::string_view rest = copy.substr(stamp_at + stamp_size);
    if (rest.starts_with('-')) {
      attempt = 0;
      for (std::size_t i = 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && attempt < 1'000'000; ++i)
        attempt = attempt * 10 + (rest[i] - '0');
    }
    if (attempt >= 1 && conflict_copy_name(name, stamp, attempt) == copy) return true;
  }
  return false;
}

std::string conflict_time_text(std::chrono::system_clock::time_point at) {
  std::string stamp = conflict_stamp(at);
  return fmt::format("{}-{}-{}T{}:{}:{}Z", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2), stamp.substr(9, 2),
                     stamp.substr(11, 2), stamp.substr(13, 2));
}

}  // namespace pemrow::standin
