#pragma once
// One HTTPS GET through libcurl: certificates checked against the system's store (or a given CA
// bundle), only https (also after a redirect), the body collected in memory up to a cap, the whole
// transfer held to a time limit. Blocking: callers run it on the blocking pool.

#include <cstddef>
#include <optional>
#include <string>

#include "app-windows/updates/transfer_limit.h"
#include "core/error/error.h"

namespace pemrow::updates {

struct HttpsRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::optional<std::string> ca_file;  // none: the system's CA store
  std::size_t max_body = 0;           // a longer body fails the request
  std::optional<TransferLimit> limit;  // a transfer behind it fails
  SteadyClock clock;                   // none: std::chrono::steady_clock
};

struct HttpsReply {
  long status = 0;
  std::string body;
};

Result<HttpsReply> https_get(const HttpsRequest& request);

}  // namespace pemrow::updates
