#pragma once
// What an upload sends once its name clashes are answered: the items extracted straight into the
// target folder, and those that replace an entry of the other kind by way of a staging folder.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace pemrow::files {

struct UploadItem {
  std::string path;  // local file, folder or link
  std::string name;  // the name its own entry bears in the archive
};

struct UploadPlan {
  std::vector<UploadItem> direct;
  std::vector<UploadItem> in_place;
};

// One chosen item; links are never folders here.
struct UploadSource {
  std::string path;
  bool is_folder = false;
};

// A source whose name already stands in the target folder.
struct UploadClash {
  std::string name;
  bool existing_is_folder = false;
  bool incoming_is_folder = false;
};

// The user's answer to a name clash.
enum class Answer { keep_both, replace, skip, stop };
constexpr auto describe(json::Tag<Answer>) { return json::enumeration<Answer>("keepBoth", "replace", "skip", "stop"); }

// The final component of a local path (invalid UTF-8 replaced); the whole path when it has none.
std::string source_name(std::string_view path);
// "notes" (folder) -> "notes 2"; "notes.txt" -> "notes 2.txt"; ".env" and "name." -> "... 2" at the end.
std::string keep_both_name(std::string_view name, bool is_folder, std::uint64_t n);

// Splits the sources by their answers. A replacement of one kind by the other goes in place; any
// other replacement goes direct, where extraction overwrites a file and merges a folder. Each
// source is judged by its own kind; one kept beside what is there goes under its own new name, by
// its index in `sources`. Two sources that would still land under one name refuse the plan with
// that name: the folder would keep only one of them, or an in-place pass would move the first
// one's new entry over the kept original.
std::expected<UploadPlan, std::string> plan_upload_sources(const std::vector<UploadSource>& sources,
                                                           const std::vector<UploadClash>& clashes,
                                                           const std::map<std::string, Answer>& answers,
                                                           const std::map<std::size_t, std::string>& new_names);

}  // namespace pemrow::files
