/*
 * Builds the sync card of a container: each mount is classified against the shares state, and the
 * classification decides its line, whether polling is offered and which share is asked for a Git
 * note. The inspected JSON supplies the opt-out label and the environment; it may be null, which
 * means not opted out and no polling offer. build_sync_card() stores the finished card as a value
 * tree on the mounts card, which must already be in the list.
 */
#include "app-windows/present/sync_card.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app-windows/i18n/catalogue.h"
#include "core/json/value.h"

namespace pemrow::shares {

namespace {

// The offer counts as taken only when all of these names are set, so adding one here turns it back
// on for containers that have just the others.
constexpr std::array<const char*, 4> polling_names = {"CHOKIDAR_USEPOLLING", "WATCHPACK_POLLING",
                                                      "WATCHFILES_FORCE_POLLING", "DOTNET_USE_POLLING_FILE_WATCHER"};

// Any missing or wrongly typed level of the JSON gives an empty list, and entries that are not
// strings are skipped. find() is used because it does not insert or throw on a missing key.
std::vector<std::string> inspected_env(const nlohmann::json& inspect) {
  std::vector<std::string> env;
  auto config = inspect.find("Config");
  if (config == inspect.end() || !config->is_object()) return env;
  auto items = config->find("Env");
  if (items == config->end() || !items->is_array()) return env;
  for (const auto& item : *items) {
    if (item.is_string()) env.push_back(item.get<std::string>());
  }
  return env;
}

// Variables already set win over everything and leave no action. Otherwise a container with a
// project is offered the lines to copy for its Compose file, and only one without a project is
// offered "recreate".
PollingOfferVM polling_offer(const ContainerModel& container, const nlohmann::json& inspect) {
  PollingOfferVM offer;
  offer.id = container.id;
  offer.on = polling_vars_present(inspected_env(inspect));
  if (offer.on) {
    offer.text = i18n::translate("windows.sync.pollingOn");
  } else if (container.project) {
    offer.text = i18n::translate("windows.sync.pollingCompose");
    offer.action = "compose";
    offer.title = i18n::translate("windows.sync.copyComposeLines");
  } else {
    offer.text = i18n::translate("windows.sync.pollingOffer");
    offer.action = "recreate";
    offer.title = i18n::translate("windows.sync.usePolling");
  }
  return offer;
}

// The first matching state wins, from worst to best: a failed share shows its error even if its
// first copy is unfinished, and failing write-backs show only once that copy is done or no sync
// record exists.
SyncLineVM mirrored_line(const Mirrored& mirrored) {
  const std::string label = i18n::translate("windows.sync.mirroredForHotReload");
  // Classified as mirrored, but no share is attached yet, so the line says it is waiting.
  if (!mirrored.share) return {label, StateRole::stopped, i18n::translate("windows.sync.mountWaiting")};
  const Share& share = *mirrored.share;
  if (share.state == "failed") {
    return {label, StateRole::unhealthy, share.error ? *share.error : i18n::translate("windows.sync.notMirrored")};
  }
  if (share.sync && !share.sync->initial_done) {
    return {label, StateRole::partial, i18n::translate("windows.sync.copyingTitle")};
  }
  if (share.writeback.failed > 0) {
    return {label, StateRole::partial, i18n::translate("machine.doctorChecks.changesHaventReachedTheMac")};
  }
  return {label, StateRole::running, i18n::translate("windows.sync.mountMirrored")};
}

}  // namespace

// Only a string label can opt out: a missing label, another JSON type or a value such as "no"
// leaves mirroring on.
bool opted_out_of_mirroring(const nlohmann::json* inspect) {
  if (!inspect || !inspect->is_object()) return false;
  auto config = inspect->find("Config");
  if (config == inspect->end() || !config->is_object()) return false;
  auto labels = config->find("Labels");
  if (labels == config->end() || !labels->is_object()) return false;
  auto label = labels->find("pemrow.sync");
  if (label == labels->end() || !label->is_string()) return false;
  std::string value = label->get<std::string>();
  // tolower is undefined for negative values, so each character is taken as unsigned char.
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "0" || value == "false";
}

bool polling_vars_present(const std::vector<std::string>& env) {
  return std::all_of(polling_names.begin(), polling_names.end(), [&](const char* name) {
    // Compares the whole name before the first "=". An item without "=" counts as a bare name,
    // since substr then takes all of it, and "CHOKIDAR_USEPOLLING=0" counts as present.
    return std::any_of(env.begin(), env.end(), [&](const std::string& item) { return item.substr(0, item.find('=')) == name; });
  });
}

std::optional<BindSync> classify_mount(const Mount& mount, bool opted_out, const SharesState& state,
                                       const FolderProbe& probe) {
  if (mount.type != "bind" || !mount.source) return std::nullopt;
  return classify_bind_source(*mount.source, opted_out, state, probe);
}

std::optional<SyncLineVM> sync_mount_status(const BindSync& sync) {
  if (const Mirrored* mirrored = std::get_if<Mirrored>(&sync)) return mirrored_line(*mirrored);
  // A source that is neither mirrored nor plain gets no line.
  const Plain* plain = std::get_if<Plain>(&sync);
  if (!plain) return std::nullopt;
  const char* detail = nullptr;
  switch (plain->reason) {
    case PlainReason::off: detail = "windows.sync.plainOff"; break;
    case PlainReason::network: detail = "windows.sync.plainNetwork"; break;
    case PlainReason::opt_out: detail = "windows.sync.plainOptOut"; break;
    case PlainReason::git: detail = "windows.sync.plainGit"; break;
    // These two reasons give no line of their own; returning here also keeps a null `detail` from
    // reaching translate().
    case PlainReason::bind:
    case PlainReason::file: return std::nullopt;
  }
  return SyncLineVM{i18n::translate("windows.sync.notMirrored"), StateRole::stopped, i18n::translate(detail)};
}

std::optional<SyncCardVM> sync_card(const ContainerModel& container, const nlohmann::json* inspect,
                                    const SharesState& state, const FolderProbe& probe) {
  const bool opted_out = opted_out_of_mirroring(inspect);
  // Holds one entry per mount, including the empty ones, so that the lines built from it keep the
  // mounts' positions.
  std::vector<std::optional<BindSync>> syncs;
  bool any = false;
  bool offer = false;
  for (const Mount& mount : container.mounts) {
    auto sync = classify_mount(mount, opted_out, state, probe);
    if (sync && !std::holds_alternative<Unkeyed>(*sync)) any = true;
    if (sync && wants_polling(*sync)) offer = true;
    syncs.push_back(std::move(sync));
  }
  if (!any) return std::nullopt;
  SyncCardVM card;
  if (inspect && offer) card.polling = polling_offer(container, *inspect);
  for (const auto& sync : syncs) {
    const Mirrored* mirrored = sync ? std::get_if<Mirrored>(&*sync) : nullptr;
    if (!mirrored || !mirrored->share) continue;
    // The assignment is meant: the first share that yields a note ends the search, and later ones
    // are not asked.
    if ((card.git = git_note(*mirrored->share, container.devcontainer))) break;
  }
  // A mount without a line still adds an empty entry. With a volume first and a mirrored folder
  // second, `lines` has two entries and the first is null.
  for (const auto& sync : syncs) card.lines.push_back(sync ? sync_mount_status(*sync) : std::nullopt);
  return card;
}

void build_sync_card(std::vector<InspectorCardVM>& cards, const ContainerModel& container, const nlohmann::json* inspect) {
  auto mounts = std::find_if(cards.begin(), cards.end(), [](const InspectorCardVM& c) { return c.kind == CardKind::mounts; });
  if (mounts == cards.end()) return;
  auto card = sync_card(container, inspect, shares_snapshot());
  // Assigned in both cases, so a card left from an earlier call is cleared when there is none now.
  mounts->sync = card ? std::optional<nlohmann::json>(json::to_value(*card)) : std::nullopt;
}

}  // namespace pemrow::shares
