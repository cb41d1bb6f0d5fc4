#pragma once
// Texts for numbers, times and paths in the current interface language: ages, durations, transfer
// rates, counted nouns, dates and times, the user's home folder shortened to "~", and whether a
// published address is reachable from other machines. None of them fails.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrow::i18n {

// "<1m ago", "5m ago", "3h ago", "2d ago", "2mo ago" (30-day months), "1y ago" (365-day years).
std::string format_ago(std::int64_t seconds);

// "<1m", "5m", "1h 1m", "1d 1h".
std::string format_duration(std::int64_t seconds);

// "—" without a rate; "0 KB/s" below 1 KiB/s; else the rate in bytes, KB, MB, GB or TB per second.
std::string format_rate(std::optional<double> bytes_per_second);

// The count with its noun, by the catalogue's plural entry "count." + noun (spaces become dots).
std::string count_text(std::int64_t count, std::string_view noun);

// A wall-clock date and time, as the local time zone shows it.
struct LocalDateTime {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local time of day when `t` falls on the same local day as `now`, else "MMM d" within the
// same year, else "MMM d, yyyy". A time the local zone cannot express gives an empty text.
std::string format_timestamp(std::chrono::sys_seconds t, std::chrono::sys_seconds now);

// The date-time by the current language's own conventions: with a picture ("MMM d"), as the
// picture says; without one, the time of day without seconds. A failure gives an empty text.
std::string format_local_datetime(const LocalDateTime& dt, std::optional<std::string_view> picture);

// The path with the user's profile folder shortened to "~" ("/home/ann/src" gives "~/src").
std::string display_path(std::string_view path);

// Whether a published port's host address is reachable from other machines (not loopback).
bool is_exposed_address(std::optional<std::string_view> address);

}  // namespace pemrow::i18n
