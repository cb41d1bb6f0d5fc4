/*
 * Decides under which name each upload source is sent and by which route. Sources whose name does
 * not clash, renamed ones and replacements of the same kind go to the direct list, while a change
 * between folder and non-folder goes to the in-place list. One set of names spans both lists, so
 * no two items can land on the same target.
 */
#include "app-windows/files/upload/upload_plan.h"

#include <algorithm>
#include <set>

#include "core/text/lossy_utf8.h"

namespace pemrow::files {

// "/a/b/" gives "b". For "/" nothing is left after the last slash, so the path itself serves as
// the name.
std::string source_name(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  auto slash = trimmed.rfind('/');
  std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  return text::lossy_utf8(last.empty() ? path : last);
}

// Only the last extension stays at the end: "a.tar.gz" with 2 becomes "a.tar 2.gz". Folders,
// ".env" and "x." get the number at the very end.
std::string keep_both_name(std::string_view name, bool is_folder, std::uint64_t n) {
  std::string number = " " + std::to_string(n);
  auto dot = name.rfind('.');
  if (is_folder || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::expected<UploadPlan, std::string> plan_upload_sources(const std::vector<UploadSource>& sources,
                                                           const std::vector<UploadClash>& clashes,
                                                           const std::map<std::string, Answer>& answers,
                                                           const std::map<std::size_t, std::string>& new_names) {
  UploadPlan plan;
  std::set<std::string> sent_names;
  auto send = [&](std::vector<UploadItem>& list, const std::string& path, const std::string& name) {
    if (!sent_names.insert(name).second) return false;
    list.push_back({path, name});
    return true;
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const UploadSource& source = sources[i];
    std::string name = source_name(source.path);
    auto clash = std::find_if(clashes.begin(), clashes.end(), [&](const UploadClash& c) { return c.name == name; });
    bool sent = true;
    if (clash == clashes.end()) {
      sent = send(plan.direct, source.path, name);
    } else if (auto answer = answers.find(name); answer == answers.end()) {
      continue;
    } else if (answer->second == Answer::keep_both) {
      // New names are keyed by the source's index, since two sources can share a name. Without an
      // entry the source is left out, and that is no error.
      if (auto renamed = new_names.find(i); renamed != new_names.end()) sent = send(plan.direct, source.path, renamed->second);
    } else if (answer->second == Answer::replace) {
      sent = send(clash->existing_is_folder != source.is_folder ? plan.in_place : plan.direct, source.path, name);
    }
    // The error is the source's own name, even when its new name was the one already taken.
    if (!sent) return std::unexpected(name);
  }
  return plan;
}

}  // namespace pemrow::files
