#pragma once
// What the create, remove and prune commands send to the engine and what their sheets say: labels
// as typed, request targets, prune filters, the prune report and the confirmation texts. Pure,
// apart from the current language.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/resources/records/engine_resources.h"
#include "app-windows/resources/records/prune_options.h"
#include "app-windows/resources/records/pull_records.h"
#include "app-windows/resources/records/resource_enums.h"
#include "core/error/error.h"
#include "core/json/json.h"

namespace pemrow::resources {

// The confirmation of a removal: `force` is the label of the force box, when the sheet has one.
struct RemoveConfirmVM {
  std::string title, text;
  std::optional<std::string> force;
  std::string confirm;
};
constexpr auto describe(json::Tag<RemoveConfirmVM>) {
  using namespace json;
  return record<RemoveConfirmVM>("RemoveConfirmVM", required("title", &RemoveConfirmVM::title),
                                 required("text", &RemoveConfirmVM::text), optional("force", &RemoveConfirmVM::force),
                                 required("confirm", &RemoveConfirmVM::confirm));
}

// The confirmation of a prune for the options it was asked with.
struct PruneConfirmVM {
  std::string title, text;
  std::optional<std::string> all;  // the label of the "all" box; none for networks
  bool until = false;              // whether the age field applies
  std::string confirm;
};
constexpr auto describe(json::Tag<PruneConfirmVM>) {
  using namespace json;
  return record<PruneConfirmVM>("PruneConfirmVM", required("title", &PruneConfirmVM::title),
                                required("text", &PruneConfirmVM::text), optional("all", &PruneConfirmVM::all),
                                required("until", &PruneConfirmVM::until), required("confirm", &PruneConfirmVM::confirm));
}

// The pieces of a label text split at commas and line feeds, trimmed, empty ones dropped.
std::vector<std::string> split_label_list(std::string_view text);
// "key=value" pieces (a bare key has the empty value; the value keeps the blanks after "=");
// a piece with an empty key fails the whole text, naming the piece.
Result<std::map<std::string, std::string>> parse_labels(std::string_view text);

// The path and body of a create: {"Labels": {...}, "Name": trimmed name}. Fails on a bad label,
// then on a page other than volumes and networks.
struct EngineChange {
  std::string path;
  nlohmann::json body;
};
Result<EngineChange> create_request(std::string_view page, std::string_view name, std::string_view labels);
// The DELETE target of a removal; force only for images.
Result<std::string> remove_target(std::string_view page, std::string_view target, bool force);

// Whether the engine reads the volume prune's `all` filter (API 1.42 and later). Older engines
// refuse that filter and prune named volumes without it.
bool reads_volume_all_filter(std::string_view api_version);
// The engine's prune filters: names in byte order, each a list of texts. `all` goes to a volume
// prune only where the engine reads it.
std::map<std::string, std::vector<std::string>> prune_filters(PruneKind kind, const PruneOptions& options,
                                                              bool volume_all_filter = true);
std::string prune_target(PruneKind kind, const PruneOptions& options, bool volume_all_filter = true);
// The report of a prune. Image prunes count only the deleted ids that name a known image (the
// reply lists layers too), or every deleted id when no image list is loaded.
std::string prune_result_text(PruneKind kind, const PruneResponse& response, const std::vector<std::string>& known_ids);

// An engine older than API 1.42 reads a volume prune without "all" as "every unused volume",
// named ones too: a prune of anonymous volumes only is refused there, naming the engine's API
// version. None when it is safe.
std::optional<std::string> volume_prune_refusal(const PruneOptions& options, std::string_view api_version);

PruneConfirmVM prune_sheet(PruneKind kind, const PruneOptions& options);
RemoveConfirmVM volume_removal_sheet(const std::string& name);
RemoveConfirmVM network_removal_sheet(const std::string& name);
// The target is tried as a tag, then as an id (a bare hex prefix matches "sha256:" ids).
RemoveConfirmVM image_removal_sheet(const std::string& target, const std::vector<ImageSummary>& images);

// "a, b, and c" in English; "a, b, c" in every other language.
std::string join_human_list(const std::vector<std::string>& items);

}  // namespace pemrow::resources
