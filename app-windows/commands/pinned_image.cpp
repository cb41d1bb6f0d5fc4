/*
 * Decides between a container's configured reference and its image id by asking the engine what
 * the reference names now.
 */
#include "app-windows/commands/pinned_image.h"

#include "app-windows/pipes/get_json.h"
#include "core/json/member.h"
#include "core/text/percent_encode.h"

namespace pemrow::commands {

namespace {

std::string text_of(const nlohmann::json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

Task<std::string> pinned_image(std::string docker_pipe, const nlohmann::json& inspect) {
  const std::string image_id = text_of(json::member(inspect, "Image"));
  const auto* config = json::member(inspect, "Config");
  const std::string reference = text_of(config ? json::member(*config, "Image") : nullptr);
  if (!reference.empty()) {
    auto image = co_await pipes::get_json<nlohmann::json>(docker_pipe, "/images/" + text::percent_encode(reference) + "/json");
    // A tag can have moved to another image since the container was made, so the ids must match.
    // With no id to compare, a successful look-up is enough.
    if (image && (image_id.empty() || text_of(json::member(*image, "Id")) == image_id)) co_return reference;
  }
  co_return image_id.empty() ? reference : image_id;
}

}  // namespace pemrow::commands
