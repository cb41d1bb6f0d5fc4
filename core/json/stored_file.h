#pragma once
// Small records kept in files of the data root: loaded whole (any failure gives the defaults,
// silently, and leaves the file alone), saved whole so that a reader, or a crash, only ever
// meets the old file or the new one.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error/error.h"
#include "core/json/json.h"

namespace pemrow::json {

// The whole file as text, or none when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates `folder` with its parents when missing, writes `text` to `name` + ".tmp" there, flushes
// it to disk, renames it over `name` and flushes the folder. The old file stays until the rename.
Status replace_file(const std::filesystem::path& folder, const std::string& name, std::string_view text);

// The record stored in `folder`/`name`, or T's defaults when that fails in any way.
template <class T>
T load_stored(const std::filesystem::path& folder, const std::string& name) {
  auto text = read_whole_file(folder / name);
  if (!text) return T{};
  auto value = read_text<T>(*text);
  return value ? std::move(*value) : T{};
}

// Writes the record with the pretty writer to `folder`/`name`.
template <class T>
Status save_stored(const std::filesystem::path& folder, const std::string& name, const T& value) {
  return replace_file(folder, name, write_pretty(value));
}

}  // namespace pemrow::json
