#pragma once
// The pages, scripts, styles and translation chunks of the page build, compiled into the program as
// raw brotli streams keyed by the absolute path a page requests ("/index.html", "/assets/...").

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrow::web {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const unsigned char> brotli;
  std::size_t size;  // bytes once decompressed
};

// Generated from the page build.
std::span<const EmbeddedAsset> embedded_assets();
// The SHA-256 digest of every script, as a content-security source ('sha256-...').
std::span<const std::string_view> script_digests();

struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// The asset under `key`, decompressed, with its content type; none for a key not in the table.
std::optional<ServedAsset> find_asset(std::string_view key);

// The content type that an asset path's extension calls for.
std::string content_type_for(std::string_view path);

}  // namespace pemrow::web
