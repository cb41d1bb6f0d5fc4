#pragma once
// A window shell for tests that drive native commands on a private desktop: no pages to serve and
// no command of its own.

#include <optional>
#include <string_view>

#include "platform/shell/shell.h"

namespace pemrow::testing {

inline shell::ShellConfig bare_shell_config() {
  return {.identifier = "dev.pemrow.test",
          .product_name = "Pemrow",
          .assets = [](std::string_view) { return std::optional<shell::Asset>(); },
          .commands = [](shell::CommandMessage&) { return false; }};
}

}  // namespace pemrow::testing
