#pragma once
// The run sheet's specification of a container: the checks of its rows and of the whole sheet
// (each failure a translated message and the key of the form field it is about), and the engine's
// create body of a valid sheet. Also the small conversions the sheet needs: an image reference
// split for a pull, pasted text made into environment rows, and volume rows from mounts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/run/records/run_spec.h"
#include "platform/network_folder.h"

namespace pemrow::run {

struct FormError {
  std::string message;  // translated
  std::string field;    // "image", "command", "containerPort:0", "env:2", "volumeSource:1", ...
  bool operator==(const FormError&) const = default;
};

struct Blank {
  bool operator==(const Blank&) const = default;
};

struct PortBinding {
  std::string host_ip;
  std::string host_port;
  bool operator==(const PortBinding&) const = default;
};
struct PortGroup {
  std::string key;  // "80/tcp"
  std::vector<PortBinding> bindings;
  bool operator==(const PortGroup&) const = default;
};
struct ValidPort {
  std::string key;
  PortBinding binding;
  bool operator==(const ValidPort&) const = default;
};

struct RunForm {
  std::string image;
  std::vector<std::string> cmd;
  std::vector<std::string> env;
  std::vector<PortGroup> ports;
  std::vector<std::string> binds;
};

template <class T>
using RowCheck = std::variant<Blank, T, FormError>;

std::variant<RunForm, FormError> validate_run_form(const RunSpec& spec);
std::variant<nlohmann::json, FormError> build_create_body(const RunSpec& spec);

RowCheck<ValidPort> validate_port_row(const PortRow& row, std::size_t index);
RowCheck<std::string> validate_env_row(std::string_view text, std::size_t index);
// Whether a host path lies on a network file system, answered without touching the path.
using NetworkProbe = std::function<bool(const std::string&)>;

// The bind text "source:target[:ro]". On this platform a host path is an absolute path of an
// existing file or folder on a local file system; "~" and "~/..." stand for the home folder. A
// path on a network mount is refused before anything looks at it: a server that stopped
// answering would hold the check for ever.
RowCheck<std::string> validate_volume_row(const VolumeRow& row, std::size_t index,
                                          const NetworkProbe& on_network = platform::is_network_folder);

// The command line split into words as a POSIX shell splits a simple command (quotes and
// backslashes, nothing expanded); none when a quote or a final backslash is left open.
std::optional<std::vector<std::string>> split_command_words(std::string_view text);

// (name, tag): at the first "@", else at a ":" after the last "/", else tag "latest".
std::pair<std::string, std::string> split_pull_reference(std::string_view image);

std::vector<std::string> env_rows_from_paste(std::string_view text);

// Appends a row for each bind, and each volume with a source, of a `HostConfig.Mounts` value.
void volume_rows_from_mounts(const nlohmann::json& mounts, std::vector<VolumeRow>& rows);

}  // namespace pemrow::run
