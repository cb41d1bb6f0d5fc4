#pragma once
// The create body that re-creates an edited container: everything the sheet does not show comes
// from the edit form's `base`, everything it shows from the submitted sheet.

#include <variant>

#include <nlohmann/json.hpp>

#include "app-windows/run/edit_form.h"
#include "app-windows/run/sheet_checks.h"

namespace pemrow::run {

// A host configuration mount the sheet shows as a volume row: a bind, or a volume with a source.
bool is_form_mount(const nlohmann::json& mount);
// Every other mount (anonymous volumes, tmpfs...): carried into the body unchanged.
inline bool is_carried_mount(const nlohmann::json& mount) { return !is_form_mount(mount); }

std::variant<nlohmann::json, FormError> build_recreate_body(const EditForm& form, const RunSpec& spec);

}  // namespace pemrow::run
