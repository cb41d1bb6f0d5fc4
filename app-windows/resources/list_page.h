#pragma once
// The view of the images, volumes and networks pages: chips, sorts, the filtered and sorted rows,
// and the empty, loading and failed states. Pure; members of every object sorted by name.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app-windows/resources/records/resource_enums.h"
#include "app-windows/resources/resource_rows.h"

namespace pemrow::resources {

struct ListPageConfig {
  std::string_view page;
  std::vector<ResourceFilter> filters;
  std::vector<ResourceSort> sorts;
  std::string_view placeholder_key, empty_title_key, no_match_title_key, empty_body_key, failed_title_key;
};

// The config of "images", "volumes" or "networks"; none for any other text.
const ListPageConfig* list_page_config(std::string_view page);

struct PageListState {
  std::string search;  // as typed
  std::optional<std::string> selected;
  ResourceFilter filter = ResourceFilter::all;
  ResourceSort sort = ResourceSort::name;
};

nlohmann::json list_page_view(const std::vector<ResourceRow>& rows, const ListPageConfig& config, const PageListState& state);
// The view while the page's list or the containers are missing: loading, or failed with the
// text recorded for the page's own list.
nlohmann::json unloaded_page_view(const ListPageConfig& config, const PageListState& state,
                                  const std::optional<std::string>& failure);

bool matches_search(std::string_view search, const std::vector<std::string>& texts);
// Whether `a` goes before `b`.
bool compare_resource_rows(ResourceSort sort, const ResourceRow& a, const ResourceRow& b);

}  // namespace pemrow::resources
