#pragma once
// The supervisor's share endpoints on the docker pipe: GET /pemrow/shares (the mirrored folders)
// and GET /pemrow/shares/{key}/conflicts (one folder's conflict copies; the key, percent-encoded,
// is the share's id or its path).

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "standin/shares/share_mirrors.h"

namespace pemrow::standin {

struct SharesReply {
  unsigned status = 200;
  nlohmann::json body;
};

// None when the path is not one of the share endpoints.
std::optional<SharesReply> shares_route(const ShareMirrors& shares, std::string_view path);

}  // namespace pemrow::standin
