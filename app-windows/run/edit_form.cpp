/*
 * Turns a container's inspect document, compared with its image's, into the form the run sheet
 * edits. `edit_form_from_inspect` starts from the re-create body in `base`, erases what equals the
 * image's own settings or is rebuilt on submit, and fills `spec` with the text and rows to show.
 * The port, bind and quoting helpers below it are pure functions; malformed input gives port 0 or
 * an empty optional. `build_recreate_body` later joins `base` with the submitted sheet.
 */
#include "app-windows/run/edit_form.h"

#include <algorithm>
#include <array>
#include <limits>

#include "app-windows/run/sheet_checks.h"
#include "core/json/member.h"
#include "core/recreate/create_body.h"

namespace pemrow::run {

namespace {

std::string text_of(const nlohmann::json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Items that are not strings are skipped one by one, so a stray number in `Env` or `Binds` does
// not lose the rest of the list.
std::vector<std::string> texts_of(const nlohmann::json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

nlohmann::json reduced(const nlohmann::json* value) {
  if (!value || value->is_null()) return nullptr;
  if ((value->is_string() || value->is_array() || value->is_object()) && value->empty()) return nullptr;
  // Strings need their own test: the JSON library's `empty()` is about containers and returns
  // false for a string, even "".
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return nullptr;
  return *value;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool same_setting(const nlohmann::json* a, const nlohmann::json* b) { return reduced(a) == reduced(b); }

std::string shell_quote(std::string_view word) {
  constexpr std::string_view safe_marks = "_@%+=:,./-";
  // `all_of` is true for an empty word, hence the separate check: an empty word must come out as
  // "" or it would vanish from the command line. Bytes outside ASCII are not plain either, so é
  // gets quotes.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return (c >= '0' && c <= '9') || is_ascii_letter(c) || safe_marks.find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  // Double quotes suffice while the word has neither a double quote nor a backslash, so it's
  // becomes "it's".
  if (word.find_first_of("\"\\") == std::string_view::npos) return "\"" + std::string(word) + "\"";
  std::string out = "'";
  for (char c : word) {
    // A single quote cannot stand inside single quotes: close them, add an escaped quote, open
    // them again.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string command_text(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += shell_quote(words[i]);
  }
  return out;
}

// The protocol is set before the number is read, so a key with a bad number still carries it, with
// port 0. A key without a slash is tcp: "7" gives port 7, tcp.
PortKey parse_port_key(std::string_view key) {
  PortKey out;
  auto slash = key.find('/');
  std::string_view number = key.substr(0, slash);
  out.proto = slash == std::string_view::npos ? "tcp" : std::string(key.substr(slash + 1));
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return out;
  std::uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return out;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit: the value before a step fits 32 bits, so ten times it plus a digit
    // cannot overflow the 64-bit sum, however long the key.
    if (value > std::numeric_limits<std::uint32_t>::max()) return out;
  }
  out.port = static_cast<std::uint32_t>(value);
  return out;
}

// Keys such as "80/tcp" and "080/tcp" compare equal, so callers use a stable sort to keep their
// order fixed. Unreadable numbers count as 0 and come first.
bool compare_port_keys(std::string_view a, std::string_view b) {
  const PortKey x = parse_port_key(a);
  const PortKey y = parse_port_key(b);
  if (x.port != y.port) return x.port < y.port;
  return x.proto < y.proto;
}

std::optional<BindSpec> split_bind_spec(std::string_view bind) {
  std::size_t from = 0;
  // The colon of a drive letter is no separator. For C:\data:/app:ro the search starts at index 2
  // and finds the colon at 7, giving host C:\data, container /app and option ro; C:\data alone has
  // no separator left and is refused.
  if (bind.size() >= 3 && is_ascii_letter(bind[0]) && bind[1] == ':' && (bind[2] == '\\' || bind[2] == '/')) from = 2;
  auto separator = bind.find(':', from);
  if (separator == std::string_view::npos) return std::nullopt;
  BindSpec out;
  out.host = std::string(bind.substr(0, separator));
  std::string_view rest = bind.substr(separator + 1);
  auto end = rest.find(':');
  out.container = std::string(rest.substr(0, end));
  if (end != std::string_view::npos) {
    std::string_view options = rest.substr(end + 1);
    for (std::size_t start = 0;;) {
      auto comma = options.find(',', start);
      // Each pass takes the text up to the next comma, the last one the remainder: "rw,z" gives
      // rw, then z.
      out.options.emplace_back(options.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  if (out.host.empty() || out.container.empty()) return std::nullopt;
  return out;
}

EditForm edit_form_from_inspect(const nlohmann::json& container, const nlohmann::json& image) {
  EditForm form;
  form.name = recreate::inspect_name(container);
  const auto* config = json::member(&container, "Config");
  const auto* image_config = json::member(&image, "Config");
  const std::string status = text_of(json::member(json::member(&container, "State"), "Status"));
  // A paused or restarting container counts as started too, so its replacement is to be started
  // like that of a running one.
  form.spec.start = status == "running" || status == "paused" || status == "restarting";
  form.spec.name = form.name;

  auto body = recreate::recreate_create_body(container, "", false);
  form.base = body.is_object() ? std::move(body) : nlohmann::json::object();

  const auto* tty = json::member(config, "Tty");
  form.spec.env = edit_environment(texts_of(json::member(config, "Env")), texts_of(json::member(image_config, "Env")),
                                   tty && tty->is_boolean() && tty->get<bool>());

  // With the image's entrypoint, a command equal to the image's stays blank in the sheet. With an
  // entrypoint of its own, the command is shown even when it equals the image's, because the
  // engine does not fall back to the image's `Cmd` once a create body sets an entrypoint.
  if (same_setting(json::member(config, "Entrypoint"), json::member(image_config, "Entrypoint"))) {
    form.base.erase("Entrypoint");
    if (!same_setting(json::member(config, "Cmd"), json::member(image_config, "Cmd"))) {
      form.spec.command = command_text(texts_of(json::member(config, "Cmd")));
    }
  } else {
    form.custom_entrypoint = true;
    form.spec.command = command_text(texts_of(json::member(config, "Cmd")));
  }

  for (const char* key : {"WorkingDir", "User", "StopSignal", "StopTimeout", "Healthcheck"}) {
    if (same_setting(json::member(config, key), json::member(image_config, key))) form.base.erase(key);
  }

  if (const auto* labels = json::member(config, "Labels"); labels && labels->is_object()) {
    const auto* image_labels = json::member(image_config, "Labels");
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, value] : labels->items()) {
      const auto* theirs = json::member(image_labels, key.c_str());
      // Only labels the image lacks or has with another value are kept: "changed" as new against
      // the image's old stays, an identical one goes.
      if (!theirs || *theirs != value) kept[key] = value;
    }
    form.base["Labels"] = std::move(kept);
  }

  // A copy, into which `bindings` and later pointers reach, so it must live to the end of the
  // function. The `contains` check keeps `operator[]` from adding a null `HostConfig` to `base`.
  const nlohmann::json host = form.base.contains("HostConfig") ? form.base["HostConfig"] : nlohmann::json();
  const auto* bindings = json::member(&host, "PortBindings");
  if (bindings && !bindings->is_object()) bindings = nullptr;

  if (const auto* exposed = json::member(config, "ExposedPorts"); exposed && exposed->is_object()) {
    const auto* image_exposed = json::member(image_config, "ExposedPorts");
    for (const auto& [key, _] : exposed->items()) {
      if (json::member(image_exposed, key.c_str()) || json::member(bindings, key.c_str())) continue;
      form.extra_exposed.push_back(key);
    }
    std::stable_sort(form.extra_exposed.begin(), form.extra_exposed.end(),
                     [](const std::string& a, const std::string& b) { return compare_port_keys(a, b); });
  }

  // `build_recreate_body` writes `Cmd` only in some cases; one left here would override the
  // image's command whenever the sheet's is blank.
  for (const char* key : {"Image", "Cmd", "Env", "ExposedPorts"}) form.base.erase(key);

  if (bindings) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : bindings->items()) keys.push_back(key);
    // The JSON object yields its keys in text order, where "443/tcp" precedes "80/tcp"; the sheet
    // lists them by number.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return compare_port_keys(a, b); });
    for (const auto& key : keys) {
      const auto& list = (*bindings)[key];
      if (!list.is_array()) continue;
      auto slash = key.find('/');
      const std::string port = key.substr(0, slash);
      const std::string proto = slash == std::string::npos ? "tcp" : key.substr(slash + 1);
      for (const auto& item : list) {
        // One row per binding, so a port published on two host addresses gives two rows. Port and
        // protocol stay text as the key had them, and a missing `HostIp` becomes "".
        form.spec.ports.push_back({text_of(json::member(&item, "HostIp")), text_of(json::member(&item, "HostPort")), port, proto});
      }
    }
  }

  for (const auto& bind : texts_of(json::member(&host, "Binds"))) {
    if (auto spec = split_bind_spec(bind)) {
      const bool read_only = std::find(spec->options.begin(), spec->options.end(), "ro") != spec->options.end();
      form.spec.volumes.push_back({spec->host, spec->container, read_only});
    }
  }
  if (const auto* mounts = json::member(&host, "Mounts")) volume_rows_from_mounts(*mounts, form.spec.volumes);

  const auto* policy = json::member(&host, "RestartPolicy");
  const std::string restart = text_of(json::member(policy, "Name"));
  // Kept beside the editable copy in `spec.restart`, so that `build_recreate_body` can tell
  // whether the policy was on-failure before the edit.
  form.restart_name = restart.empty() ? "no" : restart;
  form.spec.restart = form.restart_name;
  if (const auto* retries = json::member(policy, "MaximumRetryCount")) form.max_retries = *retries;

  // The reference under `Config`, such as nginx:1; the document's top-level `Image` is an image
  // id.
  form.spec.image = text_of(json::member(config, "Image"));
  form.spec.polling = false;
  form.inspect = container;
  const auto* project = json::member(json::member(config, "Labels"), "com.docker.compose.project");
  // The label's presence as a string is what counts, so an empty project name still marks the
  // container; a null does not.
  form.compose_managed = project && project->is_string();
  return form;
}

}  // namespace pemrow::run
