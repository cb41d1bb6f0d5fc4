#pragma once
// The rows of the images, volumes and networks pages, made from the engine's lists: what a row
// shows (its item view, members by name) and what the page filters, searches and sorts it by.

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/resource_container.h"

namespace pemrow::resources {

struct ResourceRow {
  nlohmann::json item;  // the row's view; `selected` false until the page sets it
  std::string sort_name;
  std::vector<std::string> search_texts;
  std::int64_t size = 0;     // bytes; 0 for volumes and networks
  std::int64_t created = 0;  // Unix seconds; 0 when unknown
  bool dangling = false;
  bool in_use = false;
};

// How many containers, in any state, use each image id, volume name and network name.
struct ResourceUsage {
  std::map<std::string, std::int64_t> images, volumes, networks;
  static ResourceUsage of(const std::vector<ResourceContainer>& containers);
};

using Clock = std::chrono::system_clock;

std::vector<ResourceRow> image_rows(const std::vector<ImageSummary>& images, const ResourceUsage& usage, Clock::time_point now);
std::vector<ResourceRow> volume_rows(const std::vector<Volume>& volumes, const ResourceUsage& usage, Clock::time_point now);
std::vector<ResourceRow> network_rows(const std::vector<Network>& networks, const ResourceUsage& usage, Clock::time_point now);

// The image's tags without "<none>:<none>".
std::vector<std::string> real_repo_tags(const ImageSummary& image);
// "docker.io/library/busybox:1" and "docker.io/busybox:1" show as "busybox:1"; other registries
// are kept.
std::string strip_default_registry(std::string_view reference);
// "sha256:" and the first 12 characters of the id.
std::string short_image_id(std::string_view id);
bool is_anonymous_volume(const Volume& volume);
// "local · Compose shop" when the labels name a Compose project, else the text.
std::string with_compose_project(std::string text, const std::optional<LabelMap>& labels);
// Unix seconds of an RFC 3339 time after the epoch; none otherwise.
std::optional<std::int64_t> creation_seconds(const std::optional<std::string>& text);
// The age since `created`, or "—".
std::string age_text(std::optional<std::int64_t> created, Clock::time_point now);

}  // namespace pemrow::resources
