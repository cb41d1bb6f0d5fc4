/*
 * Turns the engine's lists of images, volumes and networks into page rows. Each row pairs a JSON
 * view for display with plain fields for filtering, searching and sorting. The containers are
 * first tallied into usage counts, and the three row builders look up their own key there: image
 * id, volume name or network name. The builders share the helpers for badges, ages and Compose
 * projects, and pass their texts to one function that fixes the view's members. Nothing is kept
 * between calls, and the current time is passed in, so the ages follow from the arguments.
 */
#include "app-windows/resources/resource_rows.h"

#include "app-windows/i18n/catalogue.h"
#include "app-windows/i18n/format.h"
#include "app-windows/resources/disk_size_text.h"
#include "core/json/date_time.h"

namespace pemrow::resources {

namespace {

// The closing slash keeps a host such as "docker.iox" from matching.
constexpr std::string_view default_registry = "docker.io/";
constexpr std::string_view compose_project_label = "com.docker.compose.project";

// Without a role the member is still written, as null, so every badge has the same two members.
nlohmann::json badge(std::string_view key, std::optional<std::string_view> role = std::nullopt) {
  return {{"role", role ? nlohmann::json(std::string(*role)) : nlohmann::json(nullptr)}, {"text", i18n::translate(key)}};
}

nlohmann::json usage_badge(bool in_use) {
  return in_use ? badge("common.inUse", "running") : badge("common.unused");
}

// An absent key means that no container uses the object. The lookup goes through find because the
// map is const and must not gain entries.
std::int64_t count_in(const std::map<std::string, std::int64_t>& counts, const std::string& key) {
  auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

std::string containers_text(std::int64_t count) {
  return count > 0 ? i18n::count_text(count, "container") : i18n::translate("resources.resourcesPresenter.noContainers");
}

// None both when there are no labels at all and when the Compose label is not among them.
std::optional<std::string> compose_project(const std::optional<LabelMap>& labels) {
  if (!labels) return std::nullopt;
  auto found = labels->find(std::string(compose_project_label));
  if (found == labels->end()) return std::nullopt;
  return found->second;
}

// The one place that sets the member names of a row's view, shared by the three lists. `more`
// arrives as ready JSON because it is either a text such as "+2" or null.
nlohmann::json item(std::string id, std::string title, std::string subtitle, bool mono, nlohmann::json more,
                    nlohmann::json badges, std::string metric, std::string age, bool removable, std::string remove_target) {
  return {{"age", std::move(age)},         {"badges", std::move(badges)},   {"id", std::move(id)},
          {"metric", std::move(metric)},   {"more", std::move(more)},       {"removable", removable},
          {"remove_target", std::move(remove_target)}, {"selected", false}, {"subtitle", std::move(subtitle)},
          {"subtitle_mono", mono},         {"title", std::move(title)}};
}

// The prefix goes before the cut, so the 12 characters are all taken from the digest:
// "sha256:0123456789abcdef" gives "0123456789ab". A shorter id is returned whole.
std::string short_hex(std::string_view id) {
  if (id.size() >= 7 && id.starts_with("sha256:")) id.remove_prefix(7);
  return std::string(id.substr(0, 12));
}

}  // namespace

// Indexing a map creates a missing count as 0 before adding 1. State is not looked at, so a
// stopped container counts like a running one.
ResourceUsage ResourceUsage::of(const std::vector<ResourceContainer>& containers) {
  ResourceUsage usage;
  for (const auto& container : containers) {
    usage.images[container.image_id] += 1;
    for (const auto& name : container.volumes) usage.volumes[name] += 1;
    for (const auto& name : container.networks) usage.networks[name] += 1;
  }
  return usage;
}

// An empty result is what marks an image as dangling; a missing tag list and a list of nothing but
// placeholders both lead there.
std::vector<std::string> real_repo_tags(const ImageSummary& image) {
  std::vector<std::string> tags;
  if (image.repo_tags)
    for (const auto& tag : *image.repo_tags)
      if (tag != "<none>:<none>") tags.push_back(tag);
  return tags;
}

// "library/" is dropped only after the registry has been removed: "docker.io/library/busybox:1"
// becomes "library/busybox:1" and then "busybox:1", while a bare "library/busybox" stays as it is.
std::string strip_default_registry(std::string_view reference) {
  if (!reference.starts_with(default_registry)) return std::string(reference);
  reference.remove_prefix(default_registry.size());
  if (reference.starts_with("library/")) reference.remove_prefix(8);
  return std::string(reference);
}

// The prefix is taken off and put back, so an id with or without it comes out with exactly one.
std::string short_image_id(std::string_view id) { return "sha256:" + short_hex(id); }

// The label counts by its presence, whatever its value. Without it, a name of exactly 64 hex
// digits in either case decides; the cast is needed because isxdigit is undefined for negative
// char values.
bool is_anonymous_volume(const Volume& volume) {
  if (volume.labels && volume.labels->contains("com.docker.volume.anonymous")) return true;
  if (volume.name.size() != 64) return false;
  for (char c : volume.name)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string with_compose_project(std::string text, const std::optional<LabelMap>& labels) {
  auto project = compose_project(labels);
  if (!project) return text;
  return i18n::translate_with_args("resources.resourcesPresenter.compose", {std::move(text), *project});
}

// Zero and earlier times count as unknown, like a missing or unreadable text.
// "1970-01-01T00:00:00Z" gives 0 seconds and so none.
std::optional<std::int64_t> creation_seconds(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = json::parse_rfc3339(*text);
  if (!parsed) return std::nullopt;
  auto seconds = std::chrono::floor<std::chrono::seconds>(*parsed).time_since_epoch().count();
  if (seconds <= 0) return std::nullopt;
  return seconds;
}

// Both times are whole seconds: a creation at 1699999000 seen at 1700000000 passes 1000 to the
// formatter.
std::string age_text(std::optional<std::int64_t> created, Clock::time_point now) {
  if (!created) return "\u2014";
  auto now_seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  return i18n::format_ago(now_seconds - *created);
}

std::vector<ResourceRow> image_rows(const std::vector<ImageSummary>& images, const ResourceUsage& usage, Clock::time_point now) {
  std::vector<ResourceRow> rows;
  rows.reserve(images.size());
  for (const auto& image : images) {
    auto tags = real_repo_tags(image);
    ResourceRow row;
    // Must be set before the title and the removal target, which both read `tags.front()` only
    // when there is a tag.
    row.dangling = tags.empty();
    row.in_use = count_in(usage.images, image.id) > 0;
    std::string title = row.dangling ? "<none>" : strip_default_registry(tags.front());
    nlohmann::json badges = nlohmann::json::array({usage_badge(row.in_use)});
    if (row.dangling) badges.push_back(badge("resources.resourcesPresenter.dangling"));
    // The title shows the first tag, so this counts the others: three tags give "+2", one gives
    // null.
    nlohmann::json more = tags.size() >= 2 ? nlohmann::json("+" + std::to_string(tags.size() - 1)) : nlohmann::json(nullptr);
    row.search_texts.push_back(image.id);
    for (const auto& tag : tags) row.search_texts.push_back(tag);
    // The shortened tags are added to the full ones, so a search finds the image by the text shown
    // and by the full reference. A tag from another registry then stands in the list twice.
    for (const auto& tag : tags) row.search_texts.push_back(strip_default_registry(tag));
    row.sort_name = title;
    row.size = image.size;
    row.created = image.created;
    // Removal names the first tag in full, not the shortened title. A dangling image has no tag to
    // name, so its id is used.
    row.item = item(image.id, title, short_hex(image.id), true, std::move(more), std::move(badges),
                    format_disk_size(true, image.size), age_text(image.created, now), true,
                    row.dangling ? image.id : tags.front());
    rows.push_back(std::move(row));
  }
  return rows;
}

// A volume is identified by its name throughout: for the usage count, the view's id and the
// removal. Its size stays 0 and the metric shows the number of containers instead.
std::vector<ResourceRow> volume_rows(const std::vector<Volume>& volumes, const ResourceUsage& usage, Clock::time_point now) {
  std::vector<ResourceRow> rows;
  rows.reserve(volumes.size());
  for (const auto& volume : volumes) {
    std::int64_t count = count_in(usage.volumes, volume.name);
    ResourceRow row;
    row.in_use = count > 0;
    nlohmann::json badges = nlohmann::json::array({usage_badge(row.in_use)});
    if (is_anonymous_volume(volume)) badges.push_back(badge("resources.resourcesPresenter.anonymous"));
    auto created = creation_seconds(volume.created_at);
    row.sort_name = volume.name;
    // Without a Compose project the third text is empty, so the list keeps its three places.
    row.search_texts = {volume.name, volume.driver, compose_project(volume.labels).value_or("")};
    // The row needs a number to sort by, so an unknown time becomes 0 here, while the age below
    // still gets the empty optional and shows a dash.
    row.created = created.value_or(0);
    row.item = item(volume.name, volume.name, with_compose_project(volume.driver, volume.labels), false, nullptr,
                    std::move(badges), containers_text(count), age_text(created, now), true, volume.name);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ResourceRow> network_rows(const std::vector<Network>& networks, const ResourceUsage& usage, Clock::time_point now) {
  std::vector<ResourceRow> rows;
  rows.reserve(networks.size());
  for (const auto& network : networks) {
    // Usage is counted by network name, although the row's id and removal target are the network's
    // id.
    std::int64_t count = count_in(usage.networks, network.name);
    // These three names get the default badge and cannot be removed. The comparison is exact, so a
    // network called "Bridge" is an ordinary one.
    bool builtin = network.name == "bridge" || network.name == "host" || network.name == "none";
    std::string driver = network.driver.value_or("bridge");
    std::optional<std::string> subnet;
    if (network.ipam && network.ipam->config)
      for (const auto& config : *network.ipam->config)
        if (config.subnet) {
          // The first entry that has a subnet wins; an earlier one with only a gateway is passed
          // over.
          subnet = config.subnet;
          break;
        }
    std::string subtitle = with_compose_project(driver, network.labels);
    if (subnet) subtitle += " \u00B7 " + *subnet;
    ResourceRow row;
    row.in_use = count > 0;
    nlohmann::json badges = nlohmann::json::array({usage_badge(row.in_use)});
    if (builtin) badges.push_back(badge("resources.resourcesPresenter.default"));
    auto created = creation_seconds(network.created);
    row.sort_name = network.name;
    row.search_texts = {network.name, network.id, driver, subnet.value_or(""), compose_project(network.labels).value_or("")};
    row.created = created.value_or(0);
    row.item = item(network.id, network.name, std::move(subtitle), false, nullptr, std::move(badges),
                    containers_text(count), age_text(created, now), !builtin, network.id);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pemrow::resources
