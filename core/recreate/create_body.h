#pragma once
// The create body that makes an inspected container again, and the file-watcher polling
// variables. Shared by the polling switch, the run sheet's edit form and its re-create.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pemrow::recreate {

// The list with CHOKIDAR_USEPOLLING=1, WATCHPACK_POLLING=true, WATCHFILES_FORCE_POLLING=1 and
// DOTNET_USE_POLLING_FILE_WATCHER=1 appended, each only when no entry already names its key.
std::vector<std::string> polling_env_vars(std::vector<std::string> env);

// The body (members in byte order) that re-creates the inspected container from `image`: the
// container's own Config settings, its environment (with the polling variables when asked), its
// host configuration with every mount re-stated, and the networks it should re-join.
nlohmann::json recreate_create_body(const nlohmann::json& inspect, const std::string& image, bool polling);

// The document's `Name` without its leading "/" characters.
std::string inspect_name(const nlohmann::json& inspect);

}  // namespace pemrow::recreate
