/*
 * Questions share one mount table, built at the first call and reread when mounts change.
 */
#include "platform/network_folder.h"

#include "platform/linux/mount_table.h"

namespace pemrow::platform {

bool is_network_folder(const std::string& path) {
  static MountTable table;
  auto mount = table.mount_of(path);
  return mount && is_network_type(mount->type);
}

}  // namespace pemrow::platform
