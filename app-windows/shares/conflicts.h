#pragma once
// Conflict copies: the files the supervisor leaves beside a file that the host and a container
// both changed (the host keeps its version; the container's lies beside it as
// "name.pemrow-conflict-<time>.ext"). Paths that come back from the page are acted on only when
// they are such a copy strictly inside a held share.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app-windows/model/shares_state.h"
#include "core/json/json.h"

namespace pemrow::shares {

inline constexpr std::string_view conflict_marker = ".pemrow-conflict-";

struct ConflictEntry {
  std::string path;
  std::optional<std::string> time;
};

struct ConflictVM {
  std::string path;
  std::string name;
  std::string folder;  // "." or "./sub/dir" inside the share, else the folder as it is
  std::optional<std::string> at;
};
constexpr auto describe(json::Tag<ConflictVM>) {
  using namespace json;
  return record<ConflictVM>("ConflictVM", defaulted("path", &ConflictVM::path), defaulted("name", &ConflictVM::name),
                            defaulted("folder", &ConflictVM::folder), defaulted("at", &ConflictVM::at));
}

// One element of the supervisor's list: a path text, or an object with `Copy` (else `Path`) and
// `Time` (else `At`); none for anything unusable.
std::optional<ConflictEntry> parse_conflict_entry(const std::string& share_path, const nlohmann::json& element);
ConflictVM conflict_copy_row(const std::string& share_path, const ConflictEntry& entry);
// The list's usable entries as rows, in order; a reply that is no array gives none.
std::vector<ConflictVM> conflict_rows(const std::string& share_path, const nlohmann::json& reply);

// An absolute path without "." or ".." parts, holding the marker (any letter case), strictly
// inside a share of the held list.
bool is_conflict_copy(const std::string& path, const SharesState& state);

}  // namespace pemrow::shares
