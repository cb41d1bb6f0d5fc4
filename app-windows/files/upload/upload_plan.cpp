#include "app-windows/files/upload/upload_plan.h"

#include <algorithm>
#include <set>

#include "core/text/lossy_utf8.h"

namespace pemrow::files {

std::string source_name(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  auto slash = trimmed.rfind('/');
  std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  return text::lossy_utf8(last.empty() ? path : last);
}

std::string keep_both_name(std::string_view name, bool is_folder, std::uint64_t n) {
  std::string number = " " + std::to_string(n);
  auto dot = name.rfind('.');
  if (is_folder || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

UploadPlan plan_upload_sources(const std::vector<UploadSource>& sources, const std::vector<UploadClash>& clashes,
                               const std::map<std::string, Answer>& answers,
                               const std::map<std::string, std::string>& new_names) {
  UploadPlan plan;
  std::set<std::string> in_place_names;
  for (const auto& source : sources) {
    std::string name = source_name(source.path);
    auto clash = std::find_if(clashes.begin(), clashes.end(), [&](const UploadClash& c) { return c.name == name; });
    if (clash == clashes.end()) {
      plan.direct.push_back({source.path, name});
      continue;
    }
    auto answer = answers.find(name);
    if (answer == answers.end()) continue;
    if (answer->second == Answer::keep_both) {
      if (auto renamed = new_names.find(name); renamed != new_names.end()) plan.direct.push_back({source.path, renamed->second});
      continue;
    }
    if (answer->second != Answer::replace) continue;
    if (clash->existing_is_folder != source.is_folder) {
      if (in_place_names.insert(name).second) plan.in_place.push_back({source.path, name});
    } else {
      plan.direct.push_back({source.path, name});
    }
  }
  return plan;
}

}  // namespace pemrow::files
