/*
 * Joins the submitted sheet with what the edit form kept. `build_recreate_body` validates first,
 * then overwrites a copy of `form.base`, so the form stays usable after a refusal. Rows the user
 * removed must not survive from `base`, so each host setting the sheet shows is replaced or
 * erased.
 */
#include "app-windows/run/edit_recreate_body.h"

#include "app-windows/i18n/catalogue.h"
#include "core/recreate/create_body.h"
#include "core/text/unicode_space.h"

namespace pemrow::run {

// A bind counts whatever its source; a volume without a source is anonymous and has no row.
bool is_form_mount(const nlohmann::json& mount) {
  if (!mount.is_object()) return false;
  auto type = mount.find("Type");
  if (type == mount.end() || !type->is_string()) return false;
  if (*type == "bind") return true;
  auto source = mount.find("Source");
  return *type == "volume" && source != mount.end() && source->is_string() && !source->get_ref<const std::string&>().empty();
}

std::variant<nlohmann::json, FormError> build_recreate_body(const EditForm& form, const RunSpec& spec) {
  auto validated = validate_run_form(spec);
  if (auto* error = std::get_if<FormError>(&validated)) return std::move(*error);
  const auto& sheet = std::get<RunForm>(validated);
  // Checked after the rows, so a row's error is reported before a blank name.
  if (text::trim_unicode_space(spec.name).empty()) return FormError{i18n::translate("containers.recreate.enterAName"), "name"};

  nlohmann::json body = form.base.is_object() ? form.base : nlohmann::json::object();
  body["Image"] = sheet.image;
  body["Env"] = spec.polling ? recreate::polling_env_vars(sheet.env) : sheet.env;
  if (!sheet.cmd.empty()) body["Cmd"] = sheet.cmd;
  else if (form.custom_entrypoint) body["Cmd"] = nullptr;

  nlohmann::json exposed = nlohmann::json::object();
  for (const auto& key : form.extra_exposed) exposed[key] = nlohmann::json::object();
  for (const auto& group : sheet.ports) exposed[group.key] = nlohmann::json::object();
  body["ExposedPorts"] = std::move(exposed);

  nlohmann::json host = nlohmann::json::object();
  if (auto it = body.find("HostConfig"); it != body.end()) {
    if (it->is_object()) host = std::move(*it);
    body.erase(it);
  }
  nlohmann::json bindings = nlohmann::json::object();
  for (const auto& group : sheet.ports) {
    auto& list = bindings[group.key] = nlohmann::json::array();
    for (const auto& b : group.bindings) list.push_back({{"HostIp", b.host_ip}, {"HostPort", b.host_port}});
  }
  host["PortBindings"] = std::move(bindings);

  const std::string restart = spec.restart.empty() ? std::string("no") : spec.restart;
  const bool kept_on_failure = restart == "on-failure" && form.restart_name == "on-failure";
  // The old retry count holds only while on-failure stays selected: 5 remains 5, but switching to
  // always writes 0.
  host["RestartPolicy"] = {{"Name", restart}, {"MaximumRetryCount", kept_on_failure ? form.max_retries : nlohmann::json(0)}};

  if (!sheet.binds.empty()) host["Binds"] = sheet.binds;
  else host.erase("Binds");

  if (auto mounts = host.find("Mounts"); mounts != host.end() && mounts->is_array()) {
    nlohmann::json carried = nlohmann::json::array();
    for (const auto& mount : *mounts) {
      // Mounts with a row come back through `sheet.binds`; keeping them here too would mount them
      // twice.
      if (is_carried_mount(mount)) carried.push_back(mount);
    }
    *mounts = std::move(carried);
  }
  body["HostConfig"] = std::move(host);
  return body;
}

}  // namespace pemrow::run
