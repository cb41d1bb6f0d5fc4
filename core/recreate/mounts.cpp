/*
 * Carries a container's mounts over to its successor and works out which volumes are left behind.
 * Mount entries read from the inspect document are the reference: recreate_mounts() compares them
 * with the host configuration by destination, names the volumes of unnamed mounts and adds what is
 * not listed. host_config_mounts() compares by volume name instead. Destinations are trimmed of
 * trailing slashes before they are compared, so /data and /data/ match.
 */
#include "core/recreate/mounts.h"

#include <algorithm>

#include "core/json/member.h"

namespace pemrow::recreate {

namespace {

const std::string* text_member(const nlohmann::json& value, const char* name) {
  const auto* v = json::member(value, name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <class T>
bool contains(const std::vector<T>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

const MountEntry* volume_at(const std::vector<MountEntry>& entries, std::string_view destination) {
  auto trimmed = trim_destination(destination);
  for (const auto& entry : entries) {
    if (entry.is_volume && entry.destination == trimmed) return &entry;
  }
  return nullptr;
}

}  // namespace

// A path of slashes alone is returned as it is, so / does not become empty.
std::string_view trim_destination(std::string_view path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path;
  return path.substr(0, end + 1);
}

// The views in the result point into bind, so its text must outlive them.
ParsedBind parse_bind(std::string_view bind) {
  std::size_t from = 0;
  // Skips a drive colon: in C:\src:/app the search starts at 2 and finds the colon at 6, giving
  // source C:\src and destination /app.
  if (bind.size() >= 3 && is_ascii_letter(bind[0]) && bind[1] == ':' && (bind[2] == '\\' || bind[2] == '/')) from = 2;
  auto colon = bind.find(':', from);
  if (colon == std::string_view::npos) return {std::nullopt, bind};
  std::string_view head = bind.substr(0, colon);
  std::string_view rest = bind.substr(colon + 1);
  // /data:ro is a destination with an option, not a source: what follows the colon does not start
  // with a slash.
  if (!head.empty() && bind.starts_with('/') && (rest.empty() || !rest.starts_with('/'))) return {std::nullopt, head};
  // Options after a second colon are dropped, so vol:/app:ro gives vol and /app.
  return {head, rest.substr(0, rest.find(':'))};
}

std::optional<MountEntry> mount_entry(const nlohmann::json& element) {
  const std::string* type = text_member(element, "Type");
  if (!type) return std::nullopt;
  MountEntry entry;
  const std::string* source = text_member(element, "Source");
  if (*type == "bind") {
    if (!source || source->empty()) return std::nullopt;
    entry.source = *source;
  } else if (*type == "volume") {
    entry.is_volume = true;
    if (const std::string* name = text_member(element, "Name"); name && !name->empty()) {
      entry.source = *name;
    } else if (source && !source->empty() && source->find('/') == std::string::npos) {
      // Without a Name, a Source counts as a volume name only when it has no slash, since with one
      // it is a path.
      entry.source = *source;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  const std::string* destination = text_member(element, "Destination");
  if (!destination) return std::nullopt;
  entry.destination = std::string(trim_destination(*destination));
  if (const auto* rw = json::member(element, "RW"); rw && rw->is_boolean()) entry.read_only = !rw->get<bool>();
  return entry;
}

std::vector<MountEntry> mount_entries(const nlohmann::json& inspect) {
  std::vector<MountEntry> entries;
  const auto* mounts = json::member(inspect, "Mounts");
  if (!mounts || !mounts->is_array()) return entries;
  for (const auto& element : *mounts) {
    if (auto entry = mount_entry(element)) entries.push_back(std::move(*entry));
  }
  return entries;
}

void recreate_mounts(const nlohmann::json& inspect, nlohmann::json& host_config) {
  const auto entries = mount_entries(inspect);
  const auto* old_binds = json::member(host_config, "Binds");
  const bool had_binds = old_binds && old_binds->is_array();
  nlohmann::json binds = had_binds ? *old_binds : nlohmann::json::array();
  const std::size_t old_count = binds.size();
  std::vector<std::string> covered;

  for (auto& element : binds) {
    if (!element.is_string()) continue;
    // A copy, because bind holds views into it and element is overwritten below.
    const std::string text = element.get<std::string>();
    const ParsedBind bind = parse_bind(text);
    if (!bind.source) {
      if (const MountEntry* volume = volume_at(entries, bind.destination)) {
        // An unnamed volume gets its existing name, so the new container attaches the same data
        // instead of a fresh volume: /data held by vol1 becomes vol1:/data.
        element = volume->source + ":" + std::string(bind.destination) + (volume->read_only ? ":ro" : "");
      }
    }
    covered.emplace_back(trim_destination(bind.destination));
  }

  auto mounts = host_config.is_object() ? host_config.find("Mounts") : host_config.end();
  if (mounts != host_config.end() && mounts->is_array()) {
    for (auto& element : *mounts) {
      const std::string* target_text = text_member(element, "Target");
      const std::string target = target_text ? *target_text : std::string();
      const std::string* source = text_member(element, "Source");
      const std::string* type = text_member(element, "Type");
      const bool volume_kind = !type || *type == "volume";  // absent, not a text, or "volume"
      if ((!source || source->empty()) && volume_kind && element.is_object()) {
        if (const MountEntry* volume = volume_at(entries, target)) element["Source"] = volume->source;
      }
      covered.emplace_back(trim_destination(target));
    }
  }

  if (const auto* tmpfs = json::member(host_config, "Tmpfs"); tmpfs && tmpfs->is_object()) {
    // A tmpfs path counts as covered, so no bind is added at the same destination.
    for (const auto& [path, _] : tmpfs->items()) covered.emplace_back(trim_destination(path));
  }

  // What is left was mounted by other means, such as VolumesFrom or a volume declared in the
  // image. Adding each destination to covered lets only the first of two entries for one path
  // through.
  for (const auto& entry : entries) {
    if (contains(covered, entry.destination)) continue;
    binds.push_back(entry.source + ":" + entry.destination + (entry.read_only ? ":ro" : ""));
    covered.push_back(entry.destination);
  }

  // Without old Binds and with nothing added, no Binds member is created.
  if (binds.size() > old_count || had_binds) host_config["Binds"] = std::move(binds);
  // With those mounts now listed by name or path, the new container no longer depends on the one
  // they came from.
  if (host_config.is_object()) host_config.erase("VolumesFrom");
}

// Returns the volumes of removed that neither body nor kept uses, each once and in mount order.
// Bind mounts are left out.
std::vector<std::string> host_config_mounts(const nlohmann::json& removed, const nlohmann::json& kept,
                                            const nlohmann::json& body) {
  std::vector<std::string> referenced;
  if (const auto* host = json::member(body, "HostConfig")) {
    if (const auto* binds = json::member(*host, "Binds"); binds && binds->is_array()) {
      for (const auto& bind : *binds) {
        if (!bind.is_string()) continue;
        if (auto source = parse_bind(bind.get_ref<const std::string&>()).source) referenced.emplace_back(*source);
      }
    }
    if (const auto* mounts = json::member(*host, "Mounts"); mounts && mounts->is_array()) {
      for (const auto& mount : *mounts) {
        if (const std::string* source = text_member(mount, "Source")) referenced.push_back(*source);
      }
    }
  }
  std::vector<std::string> kept_volumes;
  for (const auto& entry : mount_entries(kept)) {
    if (entry.is_volume) kept_volumes.push_back(entry.source);
  }
  std::vector<std::string> result;
  for (const auto& entry : mount_entries(removed)) {
    if (!entry.is_volume) continue;
    // For removed volumes a, a, b with b also in kept, the result is a alone.
    if (contains(referenced, entry.source) || contains(kept_volumes, entry.source) || contains(result, entry.source)) continue;
    result.push_back(entry.source);
  }
  return result;
}

}  // namespace pemrow::recreate
