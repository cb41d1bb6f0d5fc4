/*
 * Looks an asset up by its exact key, decompresses its brotli stream afresh on each call and pairs
 * the bytes with a content type chosen from the key's suffix. An unknown key and a stream that
 * fails to decode look the same to the caller: both give an empty optional.
 */
#include "app-windows/web/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace pemrow::web {

std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<ServedAsset> find_asset(std::string_view key) {
  auto table = embedded_assets();
  auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& asset) { return asset.key == key; });
  if (it == table.end()) return std::nullopt;
  std::string bytes(it->size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. A stream longer than the
  // recorded size fails in the decoder, and a shorter one leaves this below `size`, so both end in
  // nullopt.
  std::size_t decoded = bytes.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &decoded,
                                                       reinterpret_cast<std::uint8_t*>(bytes.data()));
  // The table is built with the program: a stream that does not decode is a build fault.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return ServedAsset{std::move(bytes), content_type_for(key)};
}

}  // namespace pemrow::web
