/*
 * Builds the JSON view of a resource list from its rows, a per-page config and the user's filter,
 * search and sort. Rows are filtered and searched first, then sorted through pointers, and copied
 * into the output with their selection mark. Chip counts and the total come from the unfiltered
 * rows, so they stay put while the user narrows the list. The unloaded view starts from the same
 * builder with no rows and then overwrites the parts that would wrongly claim an empty list.
 */
#include "app-windows/resources/list_page.h"

#include <algorithm>

#include "app-windows/i18n/catalogue.h"
#include "core/json/json.h"
#include "core/text/unicode_lower.h"
#include "core/text/unicode_space.h"

namespace pemrow::resources {

namespace {

using F = ResourceFilter;
using S = ResourceSort;


std::string_view filter_title_key(F filter) {
  switch (filter) {
    case F::all: return "common.all";
    case F::in_use: return "common.inUse";
    case F::unused: return "common.unused";
    case F::dangling: return "resources.resourcesPresenter.dangling";
  }
  return "";
}

std::string_view sort_title_key(S sort) {
  switch (sort) {
    case S::name: return "common.name";
    case S::size: return "resources.resourcesPresenter.size";
    case S::created: return "common.created";
  }
  return "";
}

bool passes(F filter, const ResourceRow& row) {
  switch (filter) {
    case F::all: return true;
    case F::in_use: return row.in_use;
    case F::unused: return !row.in_use;
    case F::dangling: return row.dangling;
  }
  return true;
}

std::string name(auto variant) { return std::string(json::variant_name(variant)); }

// The count stays null for the `all` chip, and for every chip when `counted` is false, so a list
// that has not arrived does not show zeros.
nlohmann::json chips(const ListPageConfig& config, const std::vector<ResourceRow>& rows, bool counted) {
  nlohmann::json out = nlohmann::json::array();
  for (F filter : config.filters) {
    nlohmann::json count = nullptr;
    if (counted && filter != F::all)
      count = std::count_if(rows.begin(), rows.end(), [&](const ResourceRow& row) { return passes(filter, row); });
    out.push_back({{"count", count},
                   {"dot", filter == F::in_use ? nlohmann::json("running") : nlohmann::json(nullptr)},
                   {"id", name(filter)},
                   {"title", i18n::translate(filter_title_key(filter))}});
  }
  return out;
}

nlohmann::json sorts(const ListPageConfig& config) {
  nlohmann::json out = nlohmann::json::array();
  for (S sort : config.sorts) out.push_back({{"id", name(sort)}, {"title", i18n::translate(sort_title_key(sort))}});
  return out;
}

}  // namespace

const ListPageConfig* list_page_config(std::string_view page) {
  // Built on first use: callers may ask during static initialisation.
  static const ListPageConfig configs[] = {
      {"images", {F::all, F::in_use, F::unused, F::dangling}, {S::name, S::size, S::created},
       "resources.imagesPage.searchImages", "resources.image.empty", "resources.image.noMatches",
       "windows.resources.imagesEmptyBody", "resources.list.imagesFailed"},
      {"volumes", {F::all, F::in_use, F::unused}, {S::name, S::created}, "resources.volumesPage.searchVolumes",
       "resources.volume.empty", "resources.volume.noMatches",
       "resources.resourcesPresenter.createAVolumeOrMountOneWithVName", "resources.list.volumesFailed"},
      {"networks", {F::all, F::in_use, F::unused}, {S::name, S::created}, "resources.networksPage.searchNetworks",
       "resources.network.empty", "resources.network.noMatches",
       "resources.resourcesPresenter.createANetworkOrLetComposeCreateOnePer", "resources.list.networksFailed"},
  };
  // The match is exact and case-sensitive. The returned pointer refers to the static table, so
  // callers may keep it without owning it.
  for (const auto& config : configs)
    if (config.page == page) return &config;
  return nullptr;
}

// Query and texts are both lower-cased, and the query is also trimmed, so "  BUSY  " finds
// "busybox:1.37". The query has to fit inside a single text; a blank one matches every row, even a
// row with no texts.
bool matches_search(std::string_view search, const std::vector<std::string>& texts) {
  std::string query = text::unicode_lower(text::trim_unicode_space(search));
  if (query.empty()) return true;
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text::unicode_lower(text).find(query) != std::string::npos; });
}

// Equal rows must yield false both ways, as the sort requires a strict order. Names put dangling
// rows last and ignore case, so "a" and "A" tie and keep their input order. Size and creation run
// from largest to smallest, with ties settled by a case-sensitive comparison of `sort_name`.
bool compare_resource_rows(ResourceSort sort, const ResourceRow& a, const ResourceRow& b) {
  switch (sort) {
    case S::name:
      if (a.dangling != b.dangling) return !a.dangling;
      return text::unicode_lower(a.sort_name) < text::unicode_lower(b.sort_name);
    case S::size:
      if (a.size != b.size) return a.size > b.size;
      return a.sort_name < b.sort_name;
    case S::created:
      if (a.created != b.created) return a.created > b.created;
      return a.sort_name < b.sort_name;
  }
  return false;
}

nlohmann::json list_page_view(const std::vector<ResourceRow>& rows, const ListPageConfig& config, const PageListState& state) {
  // Pointers avoid copying rows that are filtered out; they stay valid because `rows` is not
  // changed here.
  std::vector<const ResourceRow*> shown;
  for (const auto& row : rows)
    if (passes(state.filter, row) && matches_search(state.search, row.search_texts)) shown.push_back(&row);
  std::stable_sort(shown.begin(), shown.end(),
                   [&](const ResourceRow* a, const ResourceRow* b) { return compare_resource_rows(state.sort, *a, *b); });

  nlohmann::json items = nlohmann::json::array();
  for (const ResourceRow* row : shown) {
    nlohmann::json item = row->item;
    // Each item needs a string "id", since get_ref throws for any other type. The mark is written
    // on a copy, leaving the caller's row as it was.
    item["selected"] = state.selected && *state.selected == item["id"].get_ref<const std::string&>();
    items.push_back(std::move(item));
  }
  nlohmann::json empty = nullptr;
  if (shown.empty()) {
    // Nothing shown although rows exist means the filter or search hid them, which calls for a
    // different title and body than a list with no rows.
    bool filtered = !rows.empty();
    empty = {{"body", i18n::translate(filtered ? "resources.resourcesPresenter.nothingMatchesTheSearchAndFilter" : config.empty_body_key)},
             {"filtered", filtered},
             {"title", i18n::translate(filtered ? config.no_match_title_key : config.empty_title_key)}};
  }
  return {{"chips", chips(config, rows, true)},
          {"count", rows.size()},
          {"empty", std::move(empty)},
          {"failed", nullptr},
          {"filter", name(state.filter)},
          {"items", std::move(items)},
          {"loading", false},
          {"placeholder", i18n::translate(config.placeholder_key)},
          {"search", state.search},
          {"sort", name(state.sort)},
          {"sort_label", i18n::translate("components.filterRow.sortBy")},
          {"sorts", sorts(config)}};
}

nlohmann::json unloaded_page_view(const ListPageConfig& config, const PageListState& state,
                                  const std::optional<std::string>& failure) {
  // With no rows the builder reports an empty list and zero counts, so both are replaced before
  // the loading or failed state is set.
  nlohmann::json view = list_page_view({}, config, state);
  view["empty"] = nullptr;
  view["chips"] = chips(config, {}, false);
  if (failure) {
    view["failed"] = {{"message", *failure}, {"title", i18n::translate(config.failed_title_key)}};
  } else {
    view["loading"] = true;
  }
  return view;
}

}  // namespace pemrow::resources
