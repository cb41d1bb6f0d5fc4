/*
 * Checks the list view against a small fixed set of image rows, comparing the ids shown, in order,
 * for combinations of filter, search and sort. A second test covers the states around the list:
 * empty, no match, selection, loading and failed. Some expectations compare dumped JSON text, so
 * they also pin the order of object members.
 */
#include "app-windows/resources/list_page.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"
#include "core/json/json.h"

namespace pemrow::resources {
namespace {

// The id and title double as search texts, and the title as sort name, so a test can predict
// matches and order from the arguments alone.
ResourceRow row(std::string id, std::string title, std::int64_t size = 0, std::int64_t created = 0, bool in_use = false,
                bool dangling = false) {
  ResourceRow r;
  r.item = {{"id", id}, {"selected", false}, {"title", title}};
  r.sort_name = title;
  r.search_texts = {id, title};
  r.size = size;
  r.created = created;
  r.in_use = in_use;
  r.dangling = dangling;
  return r;
}

std::vector<std::string> ids(const nlohmann::json& view) {
  std::vector<std::string> out;
  for (const auto& item : view["items"]) out.push_back(item["id"]);
  return out;
}

const ListPageConfig& images = *list_page_config("images");  // built on first use

// Sizes tie for i2 and i3 to exercise the tie-break, and i1 is the one dangling row, so it must
// come last by name although "<" sorts before letters.
const std::vector<ResourceRow> some = {
    row("i1", "<none>", 5, 10, false, true), row("i2", "a", 7, 30, true), row("i3", "B", 7, 20),
    row("i4", "busybox:1.37", 3, 0, true)};

// Creation times 30, 20, 10 and 0 give i2, i3, i1, i4. The last case matches "busy" but asks for
// unused rows; i4 is in use, so nothing is left.
TEST(ListPage, FilterSearchAndSortTable) {
  struct Case {
    PageListState state;
    std::vector<std::string> shown;
  } cases[] = {
      {{}, {"i2", "i3", "i4", "i1"}},  // name: tagged first, lower-cased
      {{.sort = ResourceSort::size}, {"i3", "i2", "i1", "i4"}},  // equal sizes: "B" before "a" by bytes
      {{.sort = ResourceSort::created}, {"i2", "i3", "i1", "i4"}},
      {{.filter = ResourceFilter::in_use}, {"i2", "i4"}},
      {{.filter = ResourceFilter::unused}, {"i3", "i1"}},
      {{.filter = ResourceFilter::dangling}, {"i1"}},
      {{.search = "  BUSY  "}, {"i4"}},
      {{.search = " \t "}, {"i2", "i3", "i4", "i1"}},
      {{.search = "busy", .filter = ResourceFilter::unused}, {}},
  };
  for (const auto& c : cases) {
    auto view = list_page_view(some, images, c.state);
    EXPECT_EQ(ids(view), c.shown) << c.state.search << " " << json::variant_name(c.state.filter) << " "
                                  << json::variant_name(c.state.sort);
    // The count covers all four rows even in the case that shows none.
    EXPECT_EQ(view["count"], 4);
    EXPECT_EQ(view["search"], c.state.search);
    // Chips count the whole list, whatever is shown.
    EXPECT_EQ(view["chips"].dump(),
              R"([{"count":null,"dot":null,"id":"all","title":"All"},{"count":2,"dot":"running","id":"in_use","title":"In use"},)"
              R"({"count":2,"dot":null,"id":"unused","title":"Unused"},{"count":1,"dot":null,"id":"dangling","title":"Dangling"}])");
  }
}

TEST(ListPage, EmptyNoMatchLoadingFailedAndSelection) {
  auto empty = list_page_view({}, images, {});
  EXPECT_EQ(empty["empty"]["filtered"], false);
  EXPECT_EQ(empty["chips"][1]["count"], 0);
  EXPECT_EQ(empty["empty"]["title"], i18n::translate("resources.image.empty"));

  auto none = list_page_view(some, images, {.search = "zzz"});
  EXPECT_EQ(none["empty"]["filtered"], true);
  EXPECT_TRUE(none["items"].empty());

  auto selected = list_page_view(some, images, {.selected = "i3"});
  // Name order puts i2 first and i3 second, hence index 1.
  EXPECT_EQ(selected["items"][1]["selected"], true);
  EXPECT_EQ(selected["items"][0]["selected"], false);
  // Searching "a" leaves i2 alone, so the selected i3 is not shown and no other row may take over
  // its mark.
  auto hidden = list_page_view(some, images, {.search = "a", .selected = "i3"});
  for (const auto& item : hidden["items"]) EXPECT_EQ(item["selected"], false);

  auto loading = unloaded_page_view(*list_page_config("volumes"), {}, std::nullopt);
  std::string text = loading.dump();
  // "chips" sorts first and "sorts" last among the member names, so checking both ends of the text
  // shows that members are ordered. Volumes also offer no size sort.
  EXPECT_TRUE(text.starts_with(R"({"chips":[{"count":null)")) << text;
  EXPECT_TRUE(text.ends_with(R"("sorts":[{"id":"name","title":"Name"},{"id":"created","title":"Created"}]})")) << text;
  EXPECT_EQ(loading["loading"], true);
  EXPECT_TRUE(loading["empty"].is_null());
  EXPECT_EQ(loading["count"], 0);
  for (const auto& chip : loading["chips"]) EXPECT_TRUE(chip["count"].is_null());

  auto failed = unloaded_page_view(*list_page_config("volumes"), {}, std::string("GET /volumes: unexpected JSON"));
  EXPECT_EQ(failed["loading"], false);
  EXPECT_EQ(failed["failed"]["message"], "GET /volumes: unexpected JSON");

  // Page names are matched with their case.
  EXPECT_EQ(list_page_config("Images"), nullptr);
  EXPECT_EQ(list_page_config("ports"), nullptr);
}

}  // namespace
}  // namespace pemrow::resources
