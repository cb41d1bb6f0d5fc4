/*
 * Turns one item of the engine's list into the hub's container record and answers small questions
 * about that record. container_from_summary is the entry point: it copies plain fields, looks up
 * Compose labels and passes ports and run times through the local helpers. The search text is
 * built from the filled record, so it has to come after the fields it joins. Nothing here keeps
 * state between calls.
 */
#include "app-windows/model/container_model.h"

#include <set>
#include <tuple>

#include "core/text/unicode_lower.h"

namespace pemrow {

namespace {

std::optional<std::string> label(const ContainerSummary& s, const char* key) {
  auto it = s.labels.find(key);
  if (it == s.labels.end()) return std::nullopt;
  return it->second;
}

std::vector<PublishedPort> published_ports(const std::vector<Port>& ports) {
  std::vector<PublishedPort> out;
  std::set<std::tuple<std::string, uint16_t, std::optional<std::string>>> seen;
  for (const Port& p : ports) {
    if (!p.public_port) continue;
    if (!seen.emplace(p.type, *p.public_port, p.ip).second) continue;
    out.push_back({p.type, p.ip, p.private_port, *p.public_port});
  }
  return out;
}

std::optional<UtcTime> positive_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = json::parse_rfc3339(*text);
  // A zero time such as 0001-01-01T00:00:00Z parses, but its count is negative, so it becomes
  // absent. Because of the floor, half a second past the epoch counts as 0 and is absent too.
  if (!t || std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count() <= 0) return std::nullopt;
  return *t;
}

std::string search_text(const ContainerModel& m) {
  std::string text = m.name;
  text += '|';
  text += m.service.value_or("");
  text += '|';
  text += m.project.value_or("");
  text += '|';
  text += m.image;
  text += '|';
  text += m.id;
  for (const PublishedPort& p : m.ports) {
    text += '|';
    text += std::to_string(p.public_port);
  }
  return text::unicode_lower(text);
}

}  // namespace

bool is_live(ContainerState state) { return state == ContainerState::running || state == ContainerState::paused; }

bool is_stoppable(ContainerState state) { return is_live(state) || state == ContainerState::restarting; }

const std::string& container_title(const ContainerModel& model) {
  // The result refers into the model and is valid only as long as the model is. A service label
  // that is present but empty gives an empty title.
  return model.service ? *model.service : model.name;
}

std::string compose_file_name(std::string_view config_files) {
  std::string_view entry = config_files.substr(0, config_files.find(','));
  size_t cut = entry.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
  // A bare drive ("C:") has no file name either.
  bool drive = last.size() == 2 && last[1] == ':' && cut == std::string_view::npos;
  if (last.empty() || last == ".." || last == "." || drive) return std::string(entry);
  return std::string(last);
}

ContainerModel container_from_summary(const ContainerSummary& s) {
  ContainerModel m;
  m.id = s.id;
  m.name = display_name(s);
  m.image = s.image;
  m.image_id = s.image_id;
  m.ports = published_ports(s.ports);
  m.mounts = s.mounts;
  m.project = label(s, "com.docker.compose.project");
  m.service = label(s, "com.docker.compose.service");
  m.working_folder = label(s, "com.docker.compose.project.working_dir");
  if (auto files = label(s, "com.docker.compose.project.config_files")) m.compose_file = compose_file_name(*files);
  if (auto d = label(s, "org.opencontainers.image.description"); d && !d->empty()) m.description = d;
  m.created = s.created;
  m.exit_code = s.pemrow.exit_code;
  m.restart_count = s.pemrow.restart_count;
  m.started = positive_time(s.pemrow.started_at);
  m.finished = positive_time(s.pemrow.finished_at);
  m.oom_killed = s.pemrow.oom_killed;
  m.devcontainer = devcontainer_of(s.labels);
  if (s.health) m.health = s.health->status;
  m.state = s.state;
  m.search_text = search_text(m);
  return m;
}

}  // namespace pemrow
