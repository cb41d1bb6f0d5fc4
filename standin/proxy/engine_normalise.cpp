/*
 * Sorts engine requests by method and path, and rewrites JSON bodies and HTTP heads into the form
 * a Docker client expects. A target goes through route_path first, because normalisation_for
 * compares the whole path and knows neither a query nor a version prefix; the kind and decoded id
 * it returns tell which of the other functions applies. The JSON functions edit a parsed document
 * in place and leave it alone when its shape is not the expected one, while the head functions
 * build a new string from a view. No state is kept between calls, so applying a rewrite to a
 * message that already has the Docker form changes nothing.
 */
#include "standin/proxy/engine_normalise.h"

#include <cctype>

#include <fmt/format.h>

#include "core/text/percent_encode.h"

namespace pemrow::standin {

// Works in one pass, so a decoded '%' is not decoded again: "%2520" gives "%20". A '%' without two
// hex digits after it is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both characters were checked as hex digits, so stoi cannot throw here; "2F" becomes 47,
      // which is '/'.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// A missing member, a null, a fraction or a non-object all read as 0, so the sums below need no
// checks of their own.
std::int64_t integer(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

nlohmann::json usage(std::int64_t total, std::int64_t active, std::int64_t size, std::int64_t reclaimable) {
  return {{"TotalCount", total}, {"ActiveCount", active}, {"TotalSize", size}, {"Reclaimable", reclaimable}};
}

// Returns a reference into `df` where the list exists; the static empty array gives the other case
// something that outlives the call. A null or missing list is thus looped over zero times.
const nlohmann::json& list(const nlohmann::json& df, const char* key) {
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = df.find(key);
  return it != df.end() && it->is_array() ? *it : empty;
}

// The exact length is what keeps the prefixing repeatable: an id that already starts with
// "sha256:" has 71 characters and fails here.
bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// "/v1.41/containers/json?all=1" loses its query, then `next` is 6 and the characters between are
// "1.41", all digits or dots, so "/containers/json" remains. A first segment such as "/v1x" holds
// another character and is kept.
std::string route_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.size() > 2 && path[0] == '/' && path[1] == 'v' && std::isdigit(static_cast<unsigned char>(path[2]))) {
    auto next = path.find('/', 1);
    bool version = true;
    for (char c : path.substr(2, next == std::string_view::npos ? std::string_view::npos : next - 2)) {
      version = version && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
    }
    // A path that is only a version has no following slash and becomes "/", not an empty string.
    if (version) path = next == std::string_view::npos ? std::string_view("/") : path.substr(next);
  }
  return std::string(path);
}

// The first parameter of that name wins. Names are decoded before they are compared, and splitting
// at '&' and '=' comes before decoding, so an encoded "%26" inside a value does not end it.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name) {
      // A name without '=' counts as present with an empty value, which callers can tell from the
      // nullopt of an absent one.
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return std::nullopt;
}

// Each of the four totals is checked and filled on its own, so a reply that has some of them gets
// just the others. The classic lists are read and not changed.
void add_disk_usage_totals(nlohmann::json& df) {
  if (!df.is_object()) return;
  if (!df.contains("ImageUsage")) {
    std::int64_t total = 0, active = 0, size = 0, reclaimable = 0;
    for (const auto& image : list(df, "Images")) {
      ++total;
      std::int64_t bytes = integer(image, "Size");
      size += bytes;
      // An image counts as active when at least one container uses it; a count of zero, below zero
      // or missing puts its whole size under reclaimable.
      if (integer(image, "Containers") > 0) {
        ++active;
      } else {
        reclaimable += bytes;
      }
    }
    df["ImageUsage"] = usage(total, active, size, reclaimable);
  }
  if (!df.contains("ContainerUsage")) {
    std::int64_t total = 0, active = 0, size = 0, reclaimable = 0;
    for (const auto& container : list(df, "Containers")) {
      ++total;
      std::int64_t bytes = integer(container, "SizeRw");
      size += bytes;
      // Any state but "running" makes the writable layer reclaimable, so a paused or created
      // container counts there too.
      bool running = container.is_object() && container.value("State", "") == "running";
      if (running) {
        ++active;
      } else {
        reclaimable += bytes;
      }
    }
    df["ContainerUsage"] = usage(total, active, size, reclaimable);
  }
  if (!df.contains("VolumeUsage")) {
    std::int64_t total = 0, active = 0, size = 0, reclaimable = 0;
    for (const auto& volume : list(df, "Volumes")) {
      ++total;
      const auto& data = volume.is_object() ? volume.value("UsageData", nlohmann::json::object()) : nlohmann::json();
      // A size of -1 is raised to 0, since adding it would lower the totals of the other volumes.
      // A volume without UsageData still counts in the total, with 0 bytes.
      std::int64_t bytes = std::max<std::int64_t>(0, integer(data, "Size"));
      size += bytes;
      if (integer(data, "RefCount") > 0) {
        ++active;
      } else {
        reclaimable += bytes;
      }
    }
    df["VolumeUsage"] = usage(total, active, size, reclaimable);
  }
  if (!df.contains("BuildCacheUsage")) {
    std::int64_t total = 0, active = 0, size = 0, reclaimable = 0;
    for (const auto& record : list(df, "BuildCache")) {
      ++total;
      std::int64_t bytes = integer(record, "Size");
      size += bytes;
      bool in_use = record.is_object() && record.value("InUse", false);
      bool shared = record.is_object() && record.value("Shared", false);
      if (in_use) ++active;
      // A shared record that is not in use lands in neither figure, so for the build cache the
      // active and reclaimable parts need not cover the total.
      if (!in_use && !shared) reclaimable += bytes;
    }
    df["BuildCacheUsage"] = usage(total, active, size, reclaimable);
  }
}

// Entries with only an "Untagged" member, or whose id is not 64 hex digits, stay as they are.
void prefix_deleted_image_ids(nlohmann::json& reply) {
  if (!reply.is_object()) return;
  auto items = reply.find("ImagesDeleted");
  if (items == reply.end() || !items->is_array()) return;
  for (auto& item : *items) {
    if (!item.is_object()) continue;
    auto deleted = item.find("Deleted");
    if (deleted != item.end() && deleted->is_string() && is_hex64(deleted->get<std::string>())) {
      *deleted = "sha256:" + deleted->get<std::string>();
    }
  }
}

// Returns a replacement body, or nullopt when the reply should go on unchanged: another status,
// another message, or Docker's wording already there. The two searches differ just in the case of
// the first letter, so they must stay case-sensitive.
std::optional<std::string> docker_missing_exec_body(unsigned status, std::string_view body, std::string_view exec_id) {
  if (status != 404) return std::nullopt;
  // With exceptions turned off, a body that is not JSON gives a discarded value; the raw text is
  // then searched instead.
  auto reply = nlohmann::json::parse(body, nullptr, false);
  std::string message = reply.is_object() ? reply.value("message", "") : std::string(body);
  if (message.find("No such exec") != std::string::npos) return std::nullopt;
  if (message.find("no such exec") == std::string::npos) return std::nullopt;
  return nlohmann::json{{"message", fmt::format("No such exec instance: {}", exec_id)}}.dump();
}

void name_default_network_bridge(nlohmann::json& containers) {
  if (!containers.is_array()) return;
  for (auto& container : containers) {
    if (!container.is_object()) continue;
    auto settings = container.find("NetworkSettings");
    if (settings == container.end() || !settings->is_object()) continue;
    auto networks = settings->find("Networks");
    if (networks == settings->end() || !networks->is_object()) continue;
    // When a container is on both networks, the rename would overwrite the settings of the real
    // "bridge" entry, so it is left alone.
    if (!networks->contains("podman") || networks->contains("bridge")) continue;
    (*networks)["bridge"] = std::move((*networks)["podman"]);
    // Moving the value out leaves a null "podman" member behind, which would still count as a
    // network without this erase.
    networks->erase("podman");
  }
}

// The two repairs are independent: the id is renamed only when "id" is absent, and the name gets a
// slash only when it is a string without one. An error reply with neither member passes unchanged.
void name_stats_container(nlohmann::json& stats) {
  if (!stats.is_object()) return;
  if (stats.contains("Id") && !stats.contains("id")) {
    stats["id"] = std::move(stats["Id"]);
    stats.erase("Id");
  }
  // Looked up after the rename above, so that the iterator is not held across an insert and an
  // erase.
  auto name = stats.find("name");
  if (name == stats.end() || !name->is_string() || name->get<std::string>().starts_with('/')) return;
  *name = "/" + name->get<std::string>();
}

std::string_view logs_content_type(bool tty) {
  return tty ? "application/vnd.docker.raw-stream" : "application/vnd.docker.multiplexed-stream";
}

void docker_stop_timeout(nlohmann::json& create) {
  if (!create.is_object()) return;
  auto timeout = create.find("StopTimeout");
  // Only a missing or null value is filled. An explicit 0 or -1 is the client's own choice and is
  // kept.
  if (timeout == create.end() || timeout->is_null()) create["StopTimeout"] = 10;
}

void docker_ulimit_names(nlohmann::json& inspect) {
  if (!inspect.is_object()) return;
  auto host = inspect.find("HostConfig");
  if (host == inspect.end() || !host->is_object()) return;
  auto limits = host->find("Ulimits");
  if (limits == host->end() || !limits->is_array()) return;
  for (auto& limit : *limits) {
    // The contains check comes first because operator[] on a mutable object would insert a null
    // "Name" where none was.
    if (!limit.is_object() || !limit.contains("Name") || !limit["Name"].is_string()) continue;
    std::string name = limit["Name"];
    if (!name.starts_with("RLIMIT_")) continue;
    // Seven is the length of "RLIMIT_": "RLIMIT_NOFILE" becomes "NOFILE", and the loop below
    // lowers it to "nofile".
    name.erase(0, 7);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    limit["Name"] = name;
  }
}

// Everything but an absent or empty value and the four words for "no" means force, so "2" or "yes"
// does as well. Letter case and surrounding white space are dropped before the comparison: "%20No"
// reads as "no".
bool removes_by_force(std::string_view target) {
  auto force = query_parameter(target, "force");
  if (!force) return false;
  std::string flag;
  for (char c : *force) flag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto first = flag.find_first_not_of(" \t\r\n");
  flag = first == std::string::npos ? std::string() : flag.substr(first, flag.find_last_not_of(" \t\r\n") + 1 - first);
  return !(flag.empty() || flag == "0" || flag == "no" || flag == "false" || flag == "none");
}

// The path is split before its id is decoded, so "/exec/a%2Fb/json" has three parts and the id
// "a/b"; decoding first would give four and match nothing. Requests that match no rule get kind
// none and an empty id.
RouteMatch normalisation_for(std::string_view method, std::string_view path) {
  auto parts = [&] {
    std::vector<std::string_view> out;
    std::string_view rest = path;
    while (!rest.empty()) {
      // Skipping every slash drops empty segments, so a doubled or trailing slash does not change
      // the number of parts.
      if (rest.front() == '/') {
        rest.remove_prefix(1);
        continue;
      }
      auto slash = rest.find('/');
      out.push_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return out;
  }();
  if (method == "GET" && path == "/system/df") return {Normalisation::disk_usage, {}};
  // The list path has two parts and the inspect rule below asks for three, so "json" is not taken
  // for a container id here.
  if (method == "GET" && path == "/containers/json") return {Normalisation::container_list, {}};
  if (method == "POST" && path == "/images/prune") return {Normalisation::image_prune, {}};
  if (method == "POST" && path == "/containers/create") return {Normalisation::container_create, {}};
  if (method == "GET" && path == "/events") return {Normalisation::events, {}};
  if (method == "DELETE" && parts.size() == 2 && parts[0] == "containers") {
    return {Normalisation::container_remove, percent_decode(parts[1])};
  }
  if (method == "POST" && parts.size() == 3 && parts[0] == "containers" && parts[2] == "restart") {
    return {Normalisation::container_restart, percent_decode(parts[1])};
  }
  if (method == "GET" && parts.size() == 3 && parts[0] == "exec" && parts[2] == "json") {
    return {Normalisation::exec_inspect, percent_decode(parts[1])};
  }
  if (method == "GET" && parts.size() == 3 && parts[0] == "containers" && parts[2] == "json") {
    return {Normalisation::container_inspect, percent_decode(parts[1])};
  }
  if (method == "GET" && parts.size() == 3 && parts[0] == "containers" && parts[2] == "logs") {
    return {Normalisation::logs, percent_decode(parts[1])};
  }
  if (method == "GET" && parts.size() == 3 && parts[0] == "containers" && parts[2] == "stats") {
    return {Normalisation::container_stats, percent_decode(parts[1])};
  }
  return {};
}

namespace {

// Calls `visit` with each header line of a head (the start line and the empty line left out).
template <class Visit>
void for_each_header(std::string_view head, Visit visit) {
  // The start line is passed over even if it holds a colon, and the loop stops at the empty line,
  // so bytes of a body after the head are not visited.
  auto first_end = head.find("\r\n");
  std::string_view rest = first_end == std::string_view::npos ? std::string_view() : head.substr(first_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) break;
    visit(line);
  }
}

// The name must reach right up to the colon; a line without a colon is no header.
bool is_header(std::string_view line, std::string_view name) {
  auto colon = line.find(':');
  return colon != std::string_view::npos && iequals(line.substr(0, colon), name);
}

}  // namespace

// The target lies between the first two spaces of the head; without both, the head comes back
// unchanged. A parameter of the same name already in the query is kept, and query_parameter would
// still read that earlier one.
std::string with_query_parameter(std::string_view head, std::string_view name, std::string_view value) {
  auto target_start = head.find(' ');
  auto target_end = target_start == std::string_view::npos ? target_start : head.find(' ', target_start + 1);
  if (target_end == std::string_view::npos) return std::string(head);
  std::string_view target = head.substr(target_start + 1, target_end - target_start - 1);
  std::string added = fmt::format("{}{}={}", target.find('?') == std::string_view::npos ? "?" : "&", text::percent_encode(name), text::percent_encode(value));
  return std::string(head.substr(0, target_end)) + added + std::string(head.substr(target_end));
}

// Rebuilds the head line by line in its old order. The first matching header keeps its own
// spelling and place, and later ones of that name are dropped, so the result holds one value.
std::string with_header(std::string_view head, std::string_view name, std::string_view value) {
  auto first_end = head.find("\r\n");
  std::string out(head.substr(0, first_end == std::string_view::npos ? head.size() : first_end));
  out += "\r\n";
  bool replaced = false;
  for_each_header(head, [&](std::string_view line) {
    if (!is_header(line, name)) {
      out += line;
      out += "\r\n";
    } else if (!replaced) {
      out += fmt::format("{}: {}\r\n", line.substr(0, line.find(':')), value);
      replaced = true;
    }
  });
  if (!replaced) out += fmt::format("{}: {}\r\n", name, value);
  // for_each_header does not pass on the empty line, so it is put back here to end the head.
  // Anything after the head in the input is not copied.
  return out + "\r\n";
}

// The first matching header wins. One with nothing after the colon gives an empty string, while an
// absent one gives nullopt.
std::optional<std::string> header_value(std::string_view head, std::string_view name) {
  std::optional<std::string> found;
  for_each_header(head, [&](std::string_view line) {
    if (found || !is_header(line, name)) return;
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    found = std::string(value);
  });
  return found;
}

}  // namespace pemrow::standin
