// Fuzz target: arbitrary text as a mount table, and as a path looked up in it. Reading must never
// crash, hang or leak; every mount read has an absolute point and holds that point itself (or one
// stacked on it does); and the table written back as the kernel writes it, with its escapes, reads
// the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/mount_table.h"

namespace {

using namespace pemrow::platform;

std::string escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      auto byte = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = parse_mount_table(text);
  std::string written;
  for (const Mount& mount : table) {
    if (!mount.point.starts_with('/')) std::abort();
    const Mount* holder = mount_of(table, mount.point);
    if (!holder || mount_of(table, holder->point) != holder) std::abort();
    (void)is_network_type(mount.type);
    written += "1 1 0:1 / " + escaped(mount.point) + " rw shared:1 - " + escaped(mount.type) + " source rw\n";
  }
  if (parse_mount_table(written) != table) std::abort();
  (void)mount_of(table, text);
  return 0;
}
