#include "app-windows/model/records/container_summary.h"

namespace pemrow {

std::string display_name(const ContainerSummary& summary) {
  if (!summary.names.empty()) {
    std::string_view name = summary.names.front();
    if (name.starts_with('/')) name.remove_prefix(1);
    return std::string(name);
  }
  // Twelve characters: count UTF-8 lead bytes, so a character is never cut in two.
  std::size_t end = 0;
  int characters = 0;
  for (; end < summary.id.size(); ++end) {
    if ((static_cast<unsigned char>(summary.id[end]) & 0xC0) == 0x80) continue;
    if (characters == 12) break;
    ++characters;
  }
  return summary.id.substr(0, end);
}

}  // namespace pemrow
