// The page tests' page: index.html loads one module script, the test's own, and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/shell.h"

namespace pemrow::shell {

// Serves the page and `script` from memory through the asset callback; any other path gets no
// asset. The script is a separate file because the policy `script-src 'self'` refuses inline code.
// The callback keeps only the pointer, so `script` must live as long as the config is in use.
inline ShellConfig one_script_page(std::string identifier, const char* script, CommandHandler commands) {
  return ShellConfig{
      .identifier = std::move(identifier),
      .product_name = "Test",
      .content_security_policy = "default-src 'self'; script-src 'self'",
      .assets = [script](std::string_view path) -> std::optional<Asset> {
        if (path == "/index.html") {
          return Asset{"<!doctype html><html><head><script type=\"module\" src=\"/page.js\"></script></head><body></body></html>",
                       "text/html; charset=utf-8"};
        }
        if (path == "/page.js") return Asset{script, "text/javascript; charset=utf-8"};
        return std::nullopt;
      },
      .commands = std::move(commands),
  };
}

}  // namespace pemrow::shell
