/*
 * Ties the update state to one file name under the data root; the shared JSON store does the rest.
 */
#include "app-windows/updates/records/saved.h"

#include "core/json/stored_file.h"

namespace pemrow {

Saved load_update_state(const std::filesystem::path& root) { return json::load_stored<Saved>(root, "updates.json"); }

Status save_update_state(const std::filesystem::path& root, const Saved& saved) {
  return json::save_stored(root, "updates.json", saved);
}

}  // namespace pemrow
