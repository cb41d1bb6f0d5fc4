/*
 * Turns what was typed or picked for a create, remove or prune into the engine's request targets
 * and bodies, and the engine's prune reply into text in the current language. Label text passes
 * through one splitter: a create parses the pieces into a key/value object, while a prune sends
 * them on as filters and its sheet shows them. Nothing here sends a request or keeps state.
 * Building a prune target does not refuse anything, so a volume prune needs its refusal check
 * asked first, with the same API version that decides whether the `all` filter is sent.
 */
#include "app-windows/resources/resource_changes.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "app-windows/i18n/catalogue.h"
#include "app-windows/resources/disk_size_text.h"
#include "app-windows/resources/resource_rows.h"
#include "core/text/percent_encode.h"
#include "core/text/unicode_space.h"

namespace pemrow::resources {

namespace {

std::string_view trimmed(std::string_view text) { return text::trim_unicode_space(text); }

// The result goes both into the prune path and into the translation key of the sheet's title, so
// changing a word here changes both.
std::string kind_name(PruneKind kind) {
  switch (kind) {
    case PruneKind::images: return "images";
    case PruneKind::volumes: return "volumes";
    case PruneKind::networks: return "networks";
  }
  return "networks";
}

std::string size_text(std::int64_t bytes) { return format_disk_size(true, bytes); }

std::string nothing_to_remove() { return i18n::translate("resources.resourceActions.nothingToRemove"); }

// Used when no removed item is counted: space may still have been freed, and a figure of zero or
// less reads as nothing removed.
std::string reclaimed_only(std::int64_t reclaimed) {
  if (reclaimed <= 0) return nothing_to_remove();
  return i18n::translate_with_args("resources.prune.nothingRemovedReclaimed", {size_text(reclaimed)});
}

// Images and volumes: N removed, with what the engine says it reclaimed.
std::string removed_text(PruneKind kind, std::int64_t count, std::optional<std::int64_t> reclaimed) {
  if (count == 0) return reclaimed ? reclaimed_only(*reclaimed) : nothing_to_remove();
  // A missing figure counts as 0, which leads to the plain "removed" text without a size.
  std::int64_t bytes = reclaimed.value_or(0);
  bool images = kind == PruneKind::images;
  if (bytes > 0)
    return i18n::translate_with_args(images ? "resources.prune.images.reclaimed" : "resources.prune.volumes.reclaimed",
                                     {count, size_text(bytes)});
  return i18n::translate_with_args(images ? "resources.removed.image" : "resources.removed.volume", {count});
}

// "1.41" as (1, 41); none for anything else.
std::optional<std::pair<int, int>> api_version_parts(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  int major = 0, minor = 0;
  auto a = std::from_chars(text.data(), text.data() + dot, major);
  auto b = std::from_chars(text.data() + dot + 1, text.data() + text.size(), minor);
  // Both halves must be numbers up to their last character: "1.41.2" fails because the second
  // parse stops at the second dot, and "1." fails because its minor part is empty.
  if (a.ec != std::errc() || a.ptr != text.data() + dot || b.ec != std::errc() || b.ptr != text.data() + text.size())
    return std::nullopt;
  return std::pair{major, minor};
}

}  // namespace

std::vector<std::string> split_label_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // For "a, b\n" the pieces are "a", then " b" trimmed to "b", then an empty one at start ==
  // size(), which is dropped. The next start is size() + 1 and ends the loop before substr could
  // throw.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trimmed(text.substr(start, end - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    start = end + 1;
  }
  return pieces;
}

Result<std::map<std::string, std::string>> parse_labels(std::string_view text) {
  std::map<std::string, std::string> labels;
  for (const std::string& piece : split_label_list(text)) {
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". Without "=", eq is npos
    // and the substr below takes the whole piece as the key. The key is trimmed again for the
    // blanks before "=": "env = test" gives "env" and " test".
    std::size_t eq = piece.find('=');
    std::string key(trimmed(std::string_view(piece).substr(0, eq)));
    if (key.empty())
      return fail(i18n::translate_with_args("resources.resourceActions.isNotAKeyValueLabel", {piece}));
    // A repeated key keeps its last value. A comma can't be part of a value, since the text was
    // already split there: "a=1,2" makes "a" with "1" and a bare key "2".
    labels[key] = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
  }
  return labels;
}

Result<EngineChange> create_request(std::string_view page, std::string_view name, std::string_view labels) {
  auto parsed = parse_labels(labels);
  if (!parsed) return fail(parsed.error());
  std::string path;
  if (page == "volumes")
    path = "/volumes/create";
  else if (page == "networks")
    path = "/networks/create";
  else
    return fail("unknown page " + std::string(page));
  // "Labels" starts as an empty object, so a create without labels still sends {}. A blank name is
  // sent as an empty "Name", and the engine then picks one for a volume.
  nlohmann::json body = {{"Labels", nlohmann::json::object()}, {"Name", std::string(trimmed(name))}};
  for (const auto& [key, value] : *parsed) body["Labels"][key] = value;
  return EngineChange{std::move(path), std::move(body)};
}

Result<std::string> remove_target(std::string_view page, std::string_view target, bool force) {
  // Encoded before the query is appended, so that a "?" inside the target can't be taken for the
  // start of the query.
  std::string encoded = text::percent_encode(target);
  if (page == "images") return "/images/" + encoded + (force ? "?force=1" : "");
  if (page == "volumes") return "/volumes/" + encoded;
  if (page == "networks") return "/networks/" + encoded;
  return fail("unknown page " + std::string(page));
}

bool reads_volume_all_filter(std::string_view api_version) {
  auto parts = api_version_parts(api_version);
  // Compared as numbers, major first: 1.9 is older than 1.42, though it would sort after it as
  // text, and 2.0 is newer. A version that can't be parsed counts as older.
  return parts && *parts >= std::pair{1, 42};
}

std::map<std::string, std::vector<std::string>> prune_filters(PruneKind kind, const PruneOptions& options,
                                                              bool volume_all_filter) {
  std::map<std::string, std::vector<std::string>> filters;
  // Sent for every image prune: "true" limits it to dangling images, "false" widens it to all
  // unused ones.
  if (kind == PruneKind::images) filters["dangling"] = {options.all ? "false" : "true"};
  if (kind == PruneKind::volumes && options.all && volume_all_filter) filters["all"] = {"true"};
  std::string_view until = trimmed(options.until);
  // The age is left out for volumes, even when the options carry one.
  if (kind != PruneKind::volumes && !until.empty()) filters["until"] = {std::string(until)};
  // The pieces go out as typed, without the key check that a create makes, so a bare key is passed
  // on as a filter too.
  if (auto labels = split_label_list(options.labels); !labels.empty()) filters["label"] = std::move(labels);
  return filters;
}

std::string prune_target(PruneKind kind, const PruneOptions& options, bool volume_all_filter) {
  // Starts as an object so that a network prune without options dumps as {} and not as null. An
  // image prune with `all` off and nothing else dumps as {"dangling":["true"]}.
  nlohmann::json filters = nlohmann::json::object();
  for (const auto& [name, values] : prune_filters(kind, options, volume_all_filter)) filters[name] = values;
  return "/" + kind_name(kind) + "/prune?filters=" + text::percent_encode(filters.dump());
}

// `known_ids` has to be gathered before the prune: a list read afterwards would lack the very
// images that were deleted, and they would not be counted. Ids are compared as whole strings, so
// both sides need the same form.
std::string prune_result_text(PruneKind kind, const PruneResponse& response, const std::vector<std::string>& known_ids) {
  const auto& reclaimed = response.space_reclaimed;
  switch (kind) {
    case PruneKind::networks: {
      if (!response.networks_deleted || response.networks_deleted->empty()) return nothing_to_remove();
      return i18n::translate_with_args("resources.removed.network",
                                       {static_cast<std::int64_t>(response.networks_deleted->size())});
    }
    case PruneKind::volumes: {
      if (!response.volumes_deleted) return reclaimed ? reclaimed_only(*reclaimed) : nothing_to_remove();
      return removed_text(kind, static_cast<std::int64_t>(response.volumes_deleted->size()), reclaimed);
    }
    case PruneKind::images: {
      std::vector<std::string> deleted;
      for (const auto& item : response.images_deleted.value_or(std::vector<ImageDeleteItem>{}))
        if (item.deleted) deleted.push_back(*item.deleted);
      if (deleted.empty()) return reclaimed ? reclaimed_only(*reclaimed) : nothing_to_remove();
      std::int64_t count = static_cast<std::int64_t>(deleted.size());
      if (!known_ids.empty()) {
        // The engine lists the layers it deleted beside the images: only known image ids count.
        std::set<std::string> known(known_ids.begin(), known_ids.end());
        // A set, so an id that the reply repeats counts once: with A and B known, a reply of A, L,
        // A gives 1. If no id is known the count is 0, and the report falls back to the reclaimed
        // space alone.
        std::set<std::string> counted;
        for (const auto& id : deleted)
          if (known.contains(id)) counted.insert(id);
        count = static_cast<std::int64_t>(counted.size());
      }
      return removed_text(kind, count, reclaimed);
    }
  }
  return nothing_to_remove();
}

std::optional<std::string> volume_prune_refusal(const PruneOptions& options, std::string_view api_version) {
  // With `all` on, named volumes are meant to go, so any version passes. With it off, "1.41" is
  // refused, and so is a version that can't be parsed.
  if (options.all || reads_volume_all_filter(api_version)) return std::nullopt;
  return i18n::translate_with_args("resources.prune.volumes.olderEngine", {std::string(api_version)});
}

// Trims the age and splits the labels just as the filters do, and skips the age for volumes, so
// the sheet describes the same limits that the request will carry. Keep the two in step when
// adding a filter.
PruneConfirmVM prune_sheet(PruneKind kind, const PruneOptions& options) {
  const char* question = kind == PruneKind::images
                             ? (options.all ? "resources.resourceActions.everyImageNoContainerUses"
                                            : "resources.resourceActions.everyDanglingImageNoTagNoContainer")
                         : kind == PruneKind::volumes
                             ? (options.all ? "resources.resourceActions.everyVolumeNoContainerMountsNamedOnesIncluded"
                                            : "resources.resourceActions.everyAnonymousVolumeNoContainerMounts")
                             : "resources.resourceActions.everyCustomNetworkNoContainerIsConnectedTo";
  std::string text = i18n::translate(question);
  std::string_view until = trimmed(options.until);
  if (kind != PruneKind::volumes && !until.empty())
    text += "\n\n" + i18n::translate_with_args("resources.resourceActions.createdMoreThanAgo", {std::string(until)});
  if (auto labels = split_label_list(options.labels); !labels.empty())
    text += "\n\n" + i18n::translate_with_args("resources.resourceActions.labelled", {join_human_list(labels)});
  std::optional<std::string> all;
  if (kind == PruneKind::images) all = i18n::translate("resources.resourceSheets.allUnusedImagesNotOnlyDanglingOnes");
  if (kind == PruneKind::volumes) all = i18n::translate("resources.resourceSheets.namedVolumesTooNotOnlyAnonymousOnes");
  return PruneConfirmVM{
      .title = i18n::translate("resources.prune." + kind_name(kind) + ".title"),
      .text = std::move(text),
      .all = std::move(all),
      .until = kind != PruneKind::volumes,
      .confirm = i18n::translate("resources.resourceSheets.prune"),
  };
}

RemoveConfirmVM volume_removal_sheet(const std::string& name) {
  // Filled by position as title, text, force, confirm. Three of these are plain strings, so a
  // swapped pair would still compile. There is no force box because the removal target ignores
  // force for anything but images.
  return {i18n::translate("resources.resourceSheets.removeVolume"),
          i18n::translate_with_args("resources.resourceActions.removeTheVolumeItsDataIsDeletedAVolume", {name}),
          std::nullopt, i18n::translate("common.remove")};
}

RemoveConfirmVM network_removal_sheet(const std::string& name) {
  return {i18n::translate("resources.resourceSheets.removeNetwork"),
          i18n::translate_with_args("resources.resourceActions.removeTheNetworkANetworkWithConnectedContainersCannot", {name}),
          std::nullopt, i18n::translate("common.remove")};
}

// Tags are tried over all images before any id, so a target that is both a tag and a hex prefix is
// described as the tag.
RemoveConfirmVM image_removal_sheet(const std::string& target, const std::vector<ImageSummary>& images) {
  auto sheet = [](std::string text, std::optional<std::string> force_key) {
    // The force label also picks the title: a sheet without one removes just a tag, while the
    // others may remove the image itself.
    return RemoveConfirmVM{
        .title = i18n::translate(force_key ? "resources.resourceSheets.removeImage" : "resources.resourceSheets.removeTag"),
        .text = std::move(text),
        .force = force_key ? std::optional<std::string>(i18n::translate(*force_key)) : std::nullopt,
        .confirm = i18n::translate("common.remove"),
    };
  };
  // As a tag: the stored form or the form the page shows.
  for (const ImageSummary& image : images) {
    auto tags = real_repo_tags(image);
    bool named = std::any_of(tags.begin(), tags.end(),
                             [&](const std::string& tag) { return tag == target || strip_default_registry(tag) == target; });
    if (!named) continue;
    std::string shown = strip_default_registry(target);
    // Removing the last tag takes the image with it, hence the image title and the force box.
    if (tags.size() == 1)
      return sheet(i18n::translate_with_args("resources.resourceActions.removeTheImageItIsItsLastTagA", {shown}),
                   "resources.resourceActions.forceUntagItEvenWhenAContainerUsesIt");
    // The number is that of the tags left over: an image with 3 tags says 2.
    return sheet(i18n::translate_with_args("resources.resourceActions.removeTheTagTheImageStaysWithIts",
                                           {static_cast<std::int64_t>(tags.size() - 1), shown}),
                 std::nullopt);
  }
  // As an id, whole or a bare hex prefix.
  for (const ImageSummary& image : images) {
    // "abc" matches an id starting with "sha256:abc", but a target that already has the prefix
    // must be the whole id. If several ids share the prefix, the first in the list is described.
    if (image.id != target && !image.id.starts_with("sha256:" + target)) continue;
    std::string short_id = short_image_id(image.id);
    std::vector<std::string> shown;
    for (const auto& tag : real_repo_tags(image)) shown.push_back(strip_default_registry(tag));
    if (shown.empty())
      return sheet(i18n::translate_with_args("resources.resourceActions.removeTheImageAContainerThatUsesItEven", {short_id}),
                   "resources.resourceActions.forceRemoveItEvenWhenAStoppedContainerUses");
    if (shown.size() == 1)
      return sheet(i18n::translate_with_args("resources.resourceActions.removeTheImageTaggedAContainerThatUsesIt",
                                             {short_id, shown[0]}),
                   "resources.resourceActions.forceRemoveItEvenWhenAStoppedContainerUses");
    return sheet(i18n::translate_with_args("resources.resourceActions.removeTheImageAndAllOfItsTagsWithout",
                                           {static_cast<std::int64_t>(shown.size()), short_id, join_human_list(shown)}),
                 "resources.resourceActions.forceRemoveEveryTagEvenWhenAStoppedContainer");
  }
  // Nothing in the list matches, as when the list is empty: the sheet names the target as given
  // and still offers force.
  return sheet(i18n::translate_with_args("resources.resourceActions.removeTheImage", {target}),
               "resources.resourceActions.forceRemoveItEvenWhenAContainerUsesIt");
}

std::string join_human_list(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  bool english = i18n::current_bundle().locale == "en-US";
  // Two items take no comma in English: "a and b". The comma before "and" starts at three.
  if (english && items.size() == 2) return items[0] + " and " + items[1];
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The && binds tighter than the ?:, so ", and " comes only before the last item and only in
    // English.
    if (i > 0) out += english && i + 1 == items.size() ? ", and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace pemrow::resources
