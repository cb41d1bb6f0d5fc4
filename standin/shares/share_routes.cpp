/*
 * Matches a request path against the share endpoints by hand and answers from the mirrors' present
 * state; any other path gives none, so the caller can try its own routes.
 */
#include "standin/shares/share_routes.h"

#include <fmt/format.h>

#include "standin/proxy/engine_normalise.h"

namespace pemrow::standin {

std::optional<SharesReply> shares_route(const ShareMirrors& shares, std::string_view path) {
  constexpr std::string_view list = "/pemrow/shares";
  constexpr std::string_view suffix = "/conflicts";
  if (path == list) return SharesReply{200, shares.list()};
  if (!path.starts_with(list) || path.size() <= list.size() || path[list.size()] != '/' || !path.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view encoded = path.substr(list.size() + 1, path.size() - list.size() - 1 - suffix.size());
  // Slashes are looked for before decoding: a%2Fb is one key, while a/b is no endpoint.
  if (encoded.empty() || encoded.find('/') != std::string_view::npos) return std::nullopt;
  std::string key = percent_decode(encoded);
  if (auto copies = shares.conflicts(key)) return SharesReply{200, std::move(*copies)};
  return SharesReply{404, {{"message", fmt::format("no mirrored folder {}", key)}}};
}

}  // namespace pemrow::standin
