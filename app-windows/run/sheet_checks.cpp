/*
 * Turns the raw rows of the run sheet into an engine create body, or into the first error found.
 * Each row check trims its input and answers blank, a normalized value or an error tied to a form
 * field; validate_run_form runs them in sheet order and build_create_body writes the result as
 * JSON. The remaining functions convert image references, pasted text and mounts into the forms
 * the sheet works with.
 */
#include "app-windows/run/sheet_checks.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app-windows/i18n/catalogue.h"
#include "core/recreate/create_body.h"
#include "core/text/unicode_space.h"
#include "platform/path_rules.h"

namespace pemrow::run {

namespace {

using i18n::translate;
using i18n::translate_with_args;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_space(text)); }

bool is_space(char c) {
  // The command splitter works on bytes; inside UTF-8 only ASCII white space can be a lone byte,
  // and multi-byte spaces end a word through the trimmed-word rule below.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Unicode white space at `text[i]`: its length in bytes, or 0.
std::size_t space_length(std::string_view text, std::size_t i) {
  // Single-byte spaces end here, so the loop below starts at two bytes. Three are enough, since no
  // Unicode white space is longer in UTF-8: U+00A0 matches at n = 2, U+3000 at n = 3.
  if (is_space(text[i])) return 1;
  auto rest = text.substr(i, 3);
  for (std::size_t n = 2; n <= rest.size(); ++n) {
    if (text::trim_unicode_space(rest.substr(0, n)).empty()) return n;
  }
  return 0;
}

// Accepts 1 to 65535 with an optional "+" and leading zeros: "+80" and "080" both give 80, while
// "+", "-1" and "0" give none.
std::optional<unsigned> port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so a digit string of any length stops before value can overflow.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<unsigned>(value);
}

std::string field(std::string_view name, std::size_t index) { return std::string(name) + std::to_string(index); }

}  // namespace

// Walks the bytes once, with the open quote and a pending backslash as its state. Adjacent quoted
// and plain parts join into one word: ab"c d"e gives "abc de". Characters such as ";" and "$" have
// no special meaning and stay in the words.
std::optional<std::vector<std::string>> split_command_words(std::string_view text) {
  enum class Quote { none, single, dbl } quote = Quote::none;
  std::vector<std::string> words;
  std::string word;
  // Tells an empty word from no word: "" in quotes sets it and yields one empty word, while a run
  // of spaces yields nothing.
  bool begun = false;
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Handled before the quotes, so an escaped quote cannot open or close one. Inside double
    // quotes the backslash is dropped only before a quote or another backslash; "a\nb" keeps it.
    if (pending) {
      pending = false;
      if (quote == Quote::dbl && c != '"' && c != '\\') word += '\\';
      word += c;
      ++i;
      continue;
    }
    switch (quote) {
      case Quote::single:
        if (c == '\'') quote = Quote::none;
        else word += c;
        ++i;
        continue;
      case Quote::dbl:
        if (c == '"') quote = Quote::none;
        else if (c == '\\') pending = true;
        else word += c;
        ++i;
        continue;
      case Quote::none:
        break;
    }
    if (std::size_t n = space_length(text, i)) {
      if (begun) words.push_back(std::exchange(word, {}));
      begun = false;
      i += n;
      continue;
    }
    begun = true;
    if (c == '\'') quote = Quote::single;
    else if (c == '"') quote = Quote::dbl;
    else if (c == '\\') pending = true;
    else word += c;
    ++i;
  }
  if (quote != Quote::none || pending) return std::nullopt;
  if (begun) words.push_back(std::move(word));
  return words;
}

// The protocol does not count towards a blank row, since a row with nothing but "udp" asks for no
// port. A host address or host port alone is an error on the container port.
RowCheck<ValidPort> validate_port_row(const PortRow& row, std::size_t index) {
  const std::string host_ip = trimmed(row.host_ip);
  const std::string host_port = trimmed(row.host_port);
  const std::string container_port = trimmed(row.container_port);
  if (host_ip.empty() && host_port.empty() && container_port.empty()) return Blank{};
  const std::string label = translate_with_args("containers.runContainerModel.portRow", {std::to_string(index + 1)});
  if (container_port.empty()) {
    return FormError{translate_with_args("containers.runContainerModel.enterAContainerPort", {label}),
                     field("containerPort:", index)};
  }
  auto number = port_number(container_port);
  if (!number) {
    return FormError{translate_with_args("containers.runContainerModel.containerPortIsNotAPortNumber165535", {label, container_port}),
                     field("containerPort:", index)};
  }
  if (!host_port.empty() && !port_number(host_port)) {
    return FormError{translate_with_args("containers.runContainerModel.hostPortIsNotAPortNumber165535", {label, host_port}),
                     field("hostPort:", index)};
  }
  // Compared as it stands, without trimming or case folding: "TCP" and " tcp" are refused. The
  // error goes to the container port's field.
  const std::string proto = row.proto.empty() ? "tcp" : row.proto;
  if (proto != "tcp" && proto != "udp") {
    return FormError{translate_with_args("containers.runContainerModel.protocolIsNotTcpOrUdp", {label, row.proto}),
                     field("containerPort:", index)};
  }
  // The key is built from the parsed number, so "080" and "80" share the key "80/tcp". The host
  // port keeps its trimmed text, "0080" included.
  return ValidPort{std::to_string(*number) + "/" + proto, {host_ip, host_port}};
}

// Needs a name before the first "=", but the value may be empty: "KEY=" passes, "KEY" and "=x" do
// not. Trimming the row also removes spaces at the end of the value.
RowCheck<std::string> validate_env_row(std::string_view text, std::size_t index) {
  std::string row = trimmed(text);
  if (row.empty()) return Blank{};
  auto equals = row.find('=');
  if (equals == std::string::npos || equals == 0) {
    return FormError{translate_with_args("containers.runContainerModel.environmentRowIsNotKeyValue", {std::to_string(index + 1), row}),
                     field("env:", index)};
  }
  return row;
}

RowCheck<std::string> validate_volume_row(const VolumeRow& row, std::size_t index, const NetworkProbe& on_network) {
  const std::string source = trimmed(row.source);
  const std::string target = trimmed(row.target);
  if (source.empty() && target.empty()) return Blank{};
  const std::string number = std::to_string(index + 1);
  const std::string source_field = field("volumeSource:", index);
  if (source.empty()) {
    return FormError{translate_with_args("containers.runContainerModel.volumeRowEnterAVolumeNameOrAHost", {number}), source_field};
  }
  // Quotes the source as typed, not the path with the home folder filled in.
  auto source_failure = [&](const char* key) { return FormError{translate_with_args(key, {number, source}), source_field}; };

  std::string path = source;
  if (path == "~" || path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return source_failure("windows.run.volumeSourceNotAbsolute");
    // Drops just the "~": with HOME=/home/me, "~/app" becomes "/home/me/app" and "~" becomes
    // "/home/me".
    path = std::string(home) + path.substr(1);
  }
  if (path.starts_with('/')) {
    // A ":" would end the path inside the bind text and shift its other parts.
    if (path.find(':') != std::string::npos) return source_failure("windows.run.volumeSourceNotAbsolute");
    // Must come before stat, which could hang on a network mount whose server no longer answers.
    if (on_network(path)) return source_failure("windows.run.volumeSourceNetwork");
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return source_failure("windows.run.volumeSourceMissing");
    // The result is only tested for presence; the bind text is built from path.
    if (!platform::to_local_disk_path(path)) return source_failure("windows.run.volumeSourceNetwork");
  } else if (path.find_first_of(":\\/") != std::string::npos || path.starts_with('.')) {
    return source_failure("windows.run.volumeSourceNotAbsolute");
  }
  if (target.empty() || !target.starts_with('/')) {
    return FormError{translate_with_args("containers.runContainerModel.volumeRowTheTargetMustBeAnAbsolutePath", {number}),
                     field("volumeTarget:", index)};
  }
  // Path is either an existing host path or a volume name. A name may hold no colon, slash or
  // backslash and may not begin with a dot, so "data" and "~app" pass while "sub/dir" and ".data"
  // are refused above.
  return path + ":" + target + (row.read_only ? ":ro" : "");
}

// Stops at the first error. Blank rows are left out of the form but still counted, so the index in
// an error's field is the row's position on the sheet.
std::variant<RunForm, FormError> validate_run_form(const RunSpec& spec) {
  RunForm form;
  form.image = trimmed(spec.image);
  if (form.image.empty()) return FormError{translate("containers.runContainerModel.enterAnImageToRun"), "image"};
  auto words = split_command_words(spec.command);
  if (!words) return FormError{translate("containers.runContainerModel.commandAQuoteOrAFinalBackslashIsLeft"), "command"};
  form.cmd = std::move(*words);
  for (std::size_t i = 0; i < spec.ports.size(); ++i) {
    auto check = validate_port_row(spec.ports[i], i);
    if (auto* error = std::get_if<FormError>(&check)) return std::move(*error);
    if (auto* port = std::get_if<ValidPort>(&check)) {
      // Rows with the same port and protocol share a group: host ports 8080 and 8081 for container
      // port 80 become two bindings under "80/tcp". Groups keep the order of their first row.
      auto group = std::find_if(form.ports.begin(), form.ports.end(), [&](const PortGroup& g) { return g.key == port->key; });
      if (group == form.ports.end()) group = form.ports.insert(form.ports.end(), PortGroup{port->key, {}});
      group->bindings.push_back(port->binding);
    }
  }
  for (std::size_t i = 0; i < spec.env.size(); ++i) {
    auto check = validate_env_row(spec.env[i], i);
    if (auto* error = std::get_if<FormError>(&check)) return std::move(*error);
    if (auto* row = std::get_if<std::string>(&check)) form.env.push_back(std::move(*row));
  }
  for (std::size_t i = 0; i < spec.volumes.size(); ++i) {
    auto check = validate_volume_row(spec.volumes[i], i);
    if (auto* error = std::get_if<FormError>(&check)) return std::move(*error);
    if (auto* bind = std::get_if<std::string>(&check)) form.binds.push_back(std::move(*bind));
  }
  return form;
}

// Cmd, Env, ExposedPorts, PortBindings and Binds are left out when they would be empty. The
// restart policy is written every time, as "no" when the sheet names none.
std::variant<nlohmann::json, FormError> build_create_body(const RunSpec& spec) {
  auto validated = validate_run_form(spec);
  if (auto* error = std::get_if<FormError>(&validated)) return std::move(*error);
  auto& form = std::get<RunForm>(validated);
  nlohmann::json body = nlohmann::json::object();
  body["Image"] = form.image;
  if (!form.cmd.empty()) body["Cmd"] = form.cmd;
  auto env = spec.polling ? recreate::polling_env_vars(form.env) : form.env;
  if (!env.empty()) body["Env"] = env;
  nlohmann::json host = nlohmann::json::object();
  if (!form.ports.empty()) {
    nlohmann::json exposed = nlohmann::json::object();
    nlohmann::json bindings = nlohmann::json::object();
    for (const auto& group : form.ports) {
      exposed[group.key] = nlohmann::json::object();
      auto& list = bindings[group.key] = nlohmann::json::array();
      // Each inner pair starts with a string, so the JSON library builds an object from the list,
      // not nested arrays.
      for (const auto& b : group.bindings) list.push_back({{"HostIp", b.host_ip}, {"HostPort", b.host_port}});
    }
    body["ExposedPorts"] = std::move(exposed);
    host["PortBindings"] = std::move(bindings);
  }
  if (!form.binds.empty()) host["Binds"] = form.binds;
  host["RestartPolicy"] = {{"Name", spec.restart.empty() ? std::string("no") : spec.restart}};
  body["HostConfig"] = std::move(host);
  return body;
}

std::pair<std::string, std::string> split_pull_reference(std::string_view image) {
  if (auto at = image.find('@'); at != std::string_view::npos) {
    return {std::string(image.substr(0, at)), std::string(image.substr(at + 1))};
  }
  auto slash = image.rfind('/');
  // A colon before the last slash belongs to a registry's port: "localhost:5000/app" keeps its
  // whole name and gets "latest". A final colon, as in "app:", gives an empty tag.
  auto colon = image.rfind(':');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash)) {
    return {std::string(image.substr(0, colon)), std::string(image.substr(colon + 1))};
  }
  return {std::string(image), "latest"};
}

// Makes a row of each line that is neither empty nor a "#" comment. Lines without "=" are kept
// too, for validate_env_row to refuse.
std::vector<std::string> env_rows_from_paste(std::string_view text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of("\r\n", start);
    std::string_view piece_text = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // One past the size ends the loop after the last line. "\r\n" counts as two breaks, and the
    // empty piece between them is skipped.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    std::string piece = trimmed(piece_text);
    if (piece.empty() || piece.starts_with('#')) continue;
    if (piece.starts_with("export ")) {
      auto rest = piece.find_first_not_of(' ', 7);
      piece = rest == std::string::npos ? std::string() : piece.substr(rest);
    }
    if (auto equals = piece.find('='); equals != std::string::npos) {
      std::string_view value = std::string_view(piece).substr(equals + 1);
      // The size check keeps a lone quote, which is both front and back of its value, from being
      // stripped.
      if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.front() == value.back()) {
        piece = piece.substr(0, equals + 1) + std::string(value.substr(1, value.size() - 2));
      }
    }
    rows.push_back(std::move(piece));
  }
  return rows;
}

// Adds to rows without clearing them. A missing or wrongly typed text member reads as empty and a
// missing ReadOnly as false, so malformed entries do not throw.
void volume_rows_from_mounts(const nlohmann::json& mounts, std::vector<VolumeRow>& rows) {
  if (!mounts.is_array()) return;
  for (const auto& mount : mounts) {
    if (!mount.is_object()) continue;
    auto text = [&](const char* key) {
      auto it = mount.find(key);
      return it != mount.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string type = text("Type");
    const bool taken = type == "bind" || (type == "volume" && !text("Source").empty());
    if (!taken) continue;
    auto read_only = mount.find("ReadOnly");
    rows.push_back({text("Source"), text("Target"), read_only != mount.end() && read_only->is_boolean() && read_only->get<bool>()});
  }
}

}  // namespace pemrow::run
