/*
 * Formats byte counts and published ports as short translated or plain texts for the views.
 */
#include "app-windows/present/size_text.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"

namespace pemrow {

// The unit is chosen from the exact integer before any rounding, so 1048575 bytes stay in
// kilobytes and read "1024 KB", while 1048576 read "1 MB". Terabytes have no upper limit.
std::string size_text(uint64_t bytes) {
  double n = static_cast<double>(bytes);
  if (bytes < 1024) return i18n::translate_with_args("units.bytes", {n});
  if (bytes < (uint64_t{1} << 20)) return i18n::translate_with_args("units.kilobytes", {n / 1024.0});
  if (bytes < (uint64_t{1} << 30)) return i18n::translate_with_args("units.megabytes", {n / 1048576.0});
  if (bytes < (uint64_t{1} << 40)) return i18n::translate_with_args("units.gigabytes", {n / 1073741824.0});
  return i18n::translate_with_args("units.terabytes", {n / 1099511627776.0});
}

PortChipVM port_chip(const PublishedPort& port) {
  // Thin spaces (U+2009) around the arrow keep the chip on one line.
  return PortChipVM{std::to_string(port.public_port) + "\u2009\u2192\u2009" + std::to_string(port.private_port),
                    port.ip, i18n::is_exposed_address(port.ip)};
}

}  // namespace pemrow
