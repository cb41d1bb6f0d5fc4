#pragma once
// An existing container as the run sheet edits it: the settings the sheet shows (a `RunSpec`),
// and beside them everything it does not show, kept so that the re-created container gets it back
// unchanged. Settings equal to the image's own are left out of both, so a re-created container
// takes them from its image.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app-windows/run/records/run_spec.h"

namespace pemrow::run {

struct EditForm {
  std::string name;
  RunSpec spec;
  std::vector<std::string> extra_exposed;  // exposed, undeclared by the image and unbound
  std::string restart_name = "no";
  nlohmann::json max_retries;  // as the document had it; null when missing
  nlohmann::json inspect;      // the container's whole inspect document
  nlohmann::json base = nlohmann::json::object();  // the re-create body less what the sheet rebuilds
  bool compose_managed = false;
  bool custom_entrypoint = false;
};

// Never fails: anything missing or of another JSON type counts as absent. `image` is the image's
// inspect document, or null when it could not be read.
EditForm edit_form_from_inspect(const nlohmann::json& container, const nlohmann::json& image);

// Equal once missing, null, "", [] and {} all count as null.
bool same_setting(const nlohmann::json* a, const nlohmann::json* b);
// Words as a POSIX shell reads them back (see split_command_words).
std::string command_text(const std::vector<std::string>& words);
std::string shell_quote(std::string_view word);

struct PortKey {
  std::uint32_t port = 0;  // 0 when not a number
  std::string proto;
};
PortKey parse_port_key(std::string_view key);
bool compare_port_keys(std::string_view a, std::string_view b);

struct BindSpec {
  std::string host;
  std::string container;
  std::vector<std::string> options;
};
std::optional<BindSpec> split_bind_spec(std::string_view bind);

}  // namespace pemrow::run
