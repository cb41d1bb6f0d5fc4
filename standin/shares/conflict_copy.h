#pragma once
// The name under which a container's version of a file is kept when the host changed the same
// file: the host keeps the name, the container's version lies beside it as
// "name.pemrow-conflict-<UTC time>.ext". The time has no ":" so that the name is valid on every
// file system the folder may be shown on.

#include <chrono>
#include <string>
#include <string_view>

namespace pemrow::standin {

inline constexpr std::string_view conflict_marker = ".pemrow-conflict-";
inline constexpr std::size_t max_name_bytes = 255;

// "20261217T203000Z"
std::string conflict_stamp(std::chrono::system_clock::time_point at);
// "2026-12-17T20:30:00Z", as the conflict list shows the time.
std::string conflict_time_text(std::chrono::system_clock::time_point at);
// The copy's name for the file name `name` (no folder part); `attempt` above 1 tells apart copies
// made within one second ("-2", "-3"...). Never longer than `max_name_bytes`.
std::string conflict_copy_name(std::string_view name, std::string_view stamp, int attempt = 1);
// Whether `copy` is a name `conflict_copy_name` gives `name`, at any time and attempt.
bool is_conflict_copy_of(std::string_view copy, std::string_view name);

}  // namespace pemrow::standin
