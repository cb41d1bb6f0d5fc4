#pragma once
// What the engine reports while it pulls an image (one PullLine per line of the reply, read from
// text) and after a prune (PruneResponse, read from the parsed reply). Every member is optional
// and defaulted: null and missing are both absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace pemrow {

struct PullDetail {
  std::optional<std::int64_t> current;
  std::optional<std::int64_t> total;
};
constexpr auto describe(json::Tag<PullDetail>) {
  using namespace json;
  return record<PullDetail>("PullDetail", defaulted("current", &PullDetail::current),
                            defaulted("total", &PullDetail::total));
}

struct ErrorDetail {
  std::optional<std::string> message;
};
constexpr auto describe(json::Tag<ErrorDetail>) {
  return json::record<ErrorDetail>("ErrorDetail", json::defaulted("message", &ErrorDetail::message));
}

struct PullLine {
  std::optional<std::string> status;
  std::optional<std::string> id;  // the layer the line is about
  std::optional<PullDetail> progress_detail;
  std::optional<std::string> error;
  std::optional<ErrorDetail> error_detail;
};
constexpr auto describe(json::Tag<PullLine>) {
  using namespace json;
  return record<PullLine>("PullLine", defaulted("status", &PullLine::status), defaulted("id", &PullLine::id),
                          defaulted("progressDetail", &PullLine::progress_detail),
                          defaulted("error", &PullLine::error), defaulted("errorDetail", &PullLine::error_detail));
}

// The line's failure text: the detail's message first, else `error`; none for a progress line.
inline const std::optional<std::string>& pull_failure(const PullLine& line) {
  if (line.error_detail && line.error_detail->message) return line.error_detail->message;
  return line.error;
}

struct ImageDeleteItem {
  std::optional<std::string> untagged;  // never counted
  std::optional<std::string> deleted;
};
constexpr auto describe(json::Tag<ImageDeleteItem>) {
  using namespace json;
  return record<ImageDeleteItem>("ImageDeleteItem", defaulted("Untagged", &ImageDeleteItem::untagged),
                                 defaulted("Deleted", &ImageDeleteItem::deleted));
}

struct PruneResponse {
  std::optional<std::vector<ImageDeleteItem>> images_deleted;
  std::optional<std::vector<std::string>> volumes_deleted;
  std::optional<std::vector<std::string>> networks_deleted;
  std::optional<std::int64_t> space_reclaimed;
};
constexpr auto describe(json::Tag<PruneResponse>) {
  using namespace json;
  return record<PruneResponse>("PruneResponse", defaulted("ImagesDeleted", &PruneResponse::images_deleted),
                               defaulted("VolumesDeleted", &PruneResponse::volumes_deleted),
                               defaulted("NetworksDeleted", &PruneResponse::networks_deleted),
                               defaulted("SpaceReclaimed", &PruneResponse::space_reclaimed));
}

}  // namespace pemrow
