/*
 * Pins the request paths, JSON bodies, filters and English wording behind creating, removing and
 * pruning images, volumes and networks. The tests call plain functions with literal input, so none
 * needs an engine. Typed text goes in one end as labels, a name or prune options and comes out as
 * a percent-encoded target or a confirmation sheet; an engine response comes out as one result
 * sentence. Nearly all strings are compared whole, so a change of wording or key order shows up
 * here. The locale is shared state: the prune sheet test switches it and must put English back for
 * the comparisons that follow.
 */
#include "app-windows/resources/resource_changes.h"

#include <gtest/gtest.h>

#include "app-windows/i18n/catalogue.h"

namespace pemrow::resources {
namespace {

using Labels = std::map<std::string, std::string>;

// Commas and newlines end an entry, each entry is trimmed, and the first `=` parts key from value.
// The key is trimmed again but the value is not: "team = core " gives the key "team" and the value
// " core". Later `=` signs belong to the value, so "b=x=y" gives "x=y", and a repeated key keeps
// its last value, so "a=1" then "a=2" leaves "2".
TEST(ResourceChanges, LabelsAreReadAsTyped) {
  struct Case {
    const char* text;
    Labels labels;
  };
  // Blank entries are dropped rather than refused, so text made only of separators and spaces
  // gives an empty map. An entry without `=` is a key with an empty value.
  for (const Case& c : std::vector<Case>{
           {"env=dev, team = core ,bare", {{"bare", ""}, {"env", "dev"}, {"team", " core"}}},
           {" ,\n, ,", {}},
           {"a=1\nb=x=y,a=2", {{"a", "2"}, {"b", "x=y"}}},
           {"\u3000k=v\u3000", {{"k", "v"}}},  // Unicode white space trimmed at both ends
       }) {
    auto parsed = parse_labels(c.text);
    // Must be an ASSERT: the next line dereferences the result, which holds no map after a
    // failure.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.labels) << c.text;
  }
  // Each text has an entry whose key is empty after trimming. One such entry fails the whole text,
  // even when a good "ok=1" comes before it.
  for (const char* bad : {"ok=1, =value", "  = x", "x=1,\n =2"}) {
    auto parsed = parse_labels(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_NE(parsed.error().text.find(" is not a key=value label"), std::string::npos) << parsed.error().text;
  }
  // The error quotes the entry as trimmed, without the spaces typed around it.
  EXPECT_EQ(parse_labels("ok=1, =value ").error().text, "=value is not a key=value label");
  // This splitter only cuts, trims and drops blanks. It keeps "env=dev" whole and does not look
  // for a key.
  EXPECT_EQ(split_label_list(" env=dev ,\n tier\n\n"), (std::vector<std::string>{"env=dev", "tier"}));
}

// Covers the two requests that change one object: the create body and the removal path.
TEST(ResourceChanges, CreateBodiesAndRemovalTargets) {
  // The name is trimmed, and the labels come out sorted by key however they were typed: "b=2, a=1"
  // is sent with a first.
  auto volume = create_request("volumes", "  data ", "b=2, a=1");
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->path, "/volumes/create");
  EXPECT_EQ(volume->body.dump(), R"({"Labels":{"a":"1","b":"2"},"Name":"data"})");
  // A blank name is sent as an empty string, not refused, and without labels the body still
  // carries an empty object.
  auto nameless = create_request("volumes", "   ", "");
  EXPECT_EQ(nameless->body.dump(), R"({"Labels":{},"Name":""})");
  EXPECT_EQ(create_request("networks", "backend", "")->path, "/networks/create");
  // A bad label is refused before the page is looked at; an unknown page with good labels fails too.
  EXPECT_EQ(create_request("images", "x", "=v").error().text, "=v is not a key=value label");
  EXPECT_EQ(create_request("images", "x", "a=1").error().text, "unknown page images");

  struct Case {
    const char* page;
    const char* target;
    bool force;
    const char* path;
  };
  // The target is encoded as a single path segment: `/` becomes %2F, `:` becomes %3A and a space
  // %20. The slashes in "../../containers/x" therefore stay part of the name instead of splitting
  // the path.
  for (const Case& c : std::vector<Case>{
           {"images", "localhost:5000/app:1", true, "/images/localhost%3A5000%2Fapp%3A1?force=1"},
           {"images", "sha256:abc", false, "/images/sha256%3Aabc"},
           {"volumes", "my data", true, "/volumes/my%20data"},  // force only for images
           {"networks", "../../containers/x", false, "/networks/..%2F..%2Fcontainers%2Fx"},
       }) {
    // A failure becomes "(failed)", which equals no expected path, so the case is reported instead
    // of reading an empty result.
    EXPECT_EQ(remove_target(c.page, c.target, c.force).value_or("(failed)"), c.path) << c.target;
  }
  EXPECT_EQ(remove_target("ports", "x", false).error().text, "unknown page ports");
}

// Follows the options into the filter map, then into the percent-encoded JSON of the query. Each
// filter value is a list of strings, even a single "true".
TEST(ResourceChanges, PruneFiltersAndTargets) {
  struct Case {
    PruneKind kind;
    PruneOptions options;
    const char* target;
  };
  // By default an image prune asks for dangling images only. A blank `until` counts as none, yet
  // the query still carries an empty filter object, %7B%7D.
  for (const Case& c : std::vector<Case>{
           {PruneKind::images, {}, "/images/prune?filters=%7B%22dangling%22%3A%5B%22true%22%5D%7D"},
           {PruneKind::networks, {.until = "  "}, "/networks/prune?filters=%7B%7D"},
           // Volumes: no `until`, no `all` when false.
           {PruneKind::volumes, {.until = "24h", .labels = "env=dev"},
            "/volumes/prune?filters=%7B%22label%22%3A%5B%22env%3Ddev%22%5D%7D"},
       }) {
    EXPECT_EQ(prune_target(c.kind, c.options), c.target);
  }
  using Filters = std::map<std::string, std::vector<std::string>>;
  // For images, `all` turns into dangling "false". Labels pass through unchecked here: "=b" stays
  // a filter although parse_labels refuses it as a label.
  EXPECT_EQ(prune_filters(PruneKind::images, {.all = true, .until = " 30m ", .labels = "a, =b"}),
            (Filters{{"dangling", {"false"}}, {"label", {"a", "=b"}}, {"until", {"30m"}}}));
  // For volumes the same option is a filter of its own, present only when set.
  EXPECT_EQ(prune_filters(PruneKind::volumes, {.all = true}), (Filters{{"all", {"true"}}}));
  // An engine before API 1.42 refuses the `all` filter: without it, it prunes named volumes too.
  EXPECT_EQ(prune_target(PruneKind::volumes, {.all = true}, false), "/volumes/prune?filters=%7B%7D");
  // 1.42 itself is the first version that counts, so both sides of the boundary are checked.
  EXPECT_TRUE(reads_volume_all_filter("1.42"));
  EXPECT_FALSE(reads_volume_all_filter("1.41"));
  // Networks have no `all` filter, so the option is dropped and only `until` remains.
  EXPECT_EQ(prune_filters(PruneKind::networks, {.all = true, .until = "1h"}), (Filters{{"until", {"1h"}}}));
}

// Checks how a prune response becomes a count and an amount of space, above all that image layers
// are not counted as images.
TEST(ResourceChanges, PruneReportsCountWhatWasRemoved) {
  // Builds a response with one untagged record, then `known` image ids and `layers` layer ids as
  // deleted records. images(2, 5) thus holds eight records, seven of them deletions.
  auto images = [](int known, int layers) {
    PruneResponse r;
    // The list is optional, so it has to be given a value before anything is pushed through it.
    r.images_deleted.emplace();
    r.images_deleted->push_back({.untagged = "busybox:1"});
    for (int i = 0; i < known; ++i) r.images_deleted->push_back({.deleted = "sha256:image" + std::to_string(i)});
    for (int i = 0; i < layers; ++i) r.images_deleted->push_back({.deleted = "sha256:layer" + std::to_string(i)});
    return r;
  };
  // Ids listed before the prune. "sha256:other" is never deleted by these responses, so it must
  // not raise the count.
  std::vector<std::string> known = {"sha256:image0", "sha256:image1", "sha256:other"};
  // Takes the response by value, so each case changes its own copy.
  auto with_space = [](PruneResponse r, std::optional<std::int64_t> bytes) {
    r.space_reclaimed = bytes;
    return r;
  };
  struct Case {
    PruneKind kind;
    PruneResponse response;
    std::vector<std::string> known;
    const char* text;
  };
  // With known ids, only deletions among them count: images(2, 5) gives 2. With no known ids every
  // deletion counts, which gives 7; the untagged record is in neither number. Space is left out
  // when zero or absent and uses steps of 1000, so 1500000 reads 1.5 MB. A network prune ignores
  // it, hence the 9 bytes without effect.
  for (const Case& c : std::vector<Case>{
           {PruneKind::images, with_space(images(2, 5), 0), known, "Removed 2 images."},
           {PruneKind::images, with_space(images(2, 5), 0), {}, "Removed 7 images."},
           {PruneKind::images, with_space(images(1, 3), 1500000), known, "Removed 1 image, reclaimed 1.5 MB."},
           {PruneKind::images, with_space(images(0, 2), 2000), known, "Nothing to remove, reclaimed 2.0 KB."},
           {PruneKind::images, with_space(images(0, 0), std::nullopt), known, "Nothing to remove."},
           {PruneKind::networks, with_space({.networks_deleted = std::vector<std::string>{}}, 9), {}, "Nothing to remove."},
           {PruneKind::networks, {.networks_deleted = std::vector<std::string>{"a", "b"}}, {}, "Removed 2 networks."},
           {PruneKind::volumes, with_space({.volumes_deleted = std::vector<std::string>{}}, 4000), {},
            "Nothing to remove, reclaimed 4.0 KB."},
           {PruneKind::volumes, with_space({.volumes_deleted = std::vector<std::string>{}}, 0), {}, "Nothing to remove."},
           {PruneKind::volumes, with_space({.volumes_deleted = std::vector<std::string>{"v"}}, std::nullopt), {},
            "Removed 1 volume."},
           {PruneKind::volumes, with_space({}, 3000), {}, "Nothing to remove, reclaimed 3.0 KB."},
           {PruneKind::volumes, {}, {}, "Nothing to remove."},
       }) {
    EXPECT_EQ(prune_result_text(c.kind, c.response, c.known), c.text);
  }
}

// Without the `all` filter an older engine would prune named volumes too, so a prune meant for
// anonymous ones is refused there. One that includes named volumes goes ahead on 1.41.
TEST(ResourceChanges, AnonymousVolumePruneNeedsApi142) {
  PruneOptions anonymous, named{.all = true};
  EXPECT_EQ(volume_prune_refusal(named, "1.41"), std::nullopt);
  EXPECT_EQ(volume_prune_refusal(anonymous, "1.42"), std::nullopt);
  EXPECT_EQ(volume_prune_refusal(anonymous, "1.43"), std::nullopt);
  EXPECT_EQ(volume_prune_refusal(anonymous, "2.0"), std::nullopt);
  // Versions compare part by part as numbers: 1.9 is older than 1.42 because 9 is less than 42.
  // Text that is not plain major.minor, such as "", "1.42beta" or "v1.44", is treated as too old.
  for (const char* old : {"1.41", "1.9", "0.99", "", "1.42beta", "v1.44"}) {
    auto refusal = volume_prune_refusal(anonymous, old);
    ASSERT_TRUE(refusal) << old;
    // The refusal quotes the version exactly as given, even when it is empty.
    EXPECT_NE(refusal->find(std::string("(API ") + old + ", older than 1.42)"), std::string::npos) << *refusal;
  }
}

// The sheet must describe the same restriction that the filters apply, so options a kind ignores
// must not appear in its text.
TEST(ResourceChanges, PruneSheetRestatesTheOptions) {
  // Each option adds a paragraph after the question. `until` is trimmed, and the labels are split
  // at commas and newlines, then joined as a sentence list.
  auto images = prune_sheet(PruneKind::images, {.all = true, .until = "  24h ", .labels = "a=1, b\nc"});
  EXPECT_EQ(images.title, "Prune Unused Images");
  EXPECT_EQ(images.text,
            "Remove every image no container uses? This cannot be undone.\n\n"
            "Only objects created more than 24h ago are included.\n\n"
            "Only objects labelled a=1, b, and c are included.");
  EXPECT_EQ(images.all, "All unused images, not only dangling ones");
  EXPECT_TRUE(images.until);
  EXPECT_EQ(images.confirm, "Prune");
  // Checks the field order as well as the values: a kind without the `all` choice sends null
  // rather than leaving the field out.
  EXPECT_EQ(json::write_compact(prune_sheet(PruneKind::networks, {})),
            R"({"title":"Prune Unused Networks","text":"Remove every custom network no container is connected to? This cannot be undone.","all":null,"until":true,"confirm":"Prune"})");
  // Volumes take no `until`, so the typed 24h neither reaches the text nor offers the field.
  auto volumes = prune_sheet(PruneKind::volumes, {.until = "24h"});
  EXPECT_EQ(volumes.text, "Remove every anonymous volume no container mounts? This cannot be undone.");
  EXPECT_FALSE(volumes.until);

  // Changes the locale for the calls that follow. German is expected to join with commas alone.
  // The checks up to the switch back are EXPECTs, so a failure still reaches the line that
  // restores English.
  i18n::resolve_locale("de");
  EXPECT_NE(prune_sheet(PruneKind::images, {.labels = "a, b, c"}).text.find("a, b, c"), std::string::npos);
  EXPECT_EQ(join_human_list({"a", "b"}), "a, b");
  i18n::resolve_locale("en-US");
  EXPECT_EQ(join_human_list({}), "");
  EXPECT_EQ(join_human_list({"a"}), "a");
  EXPECT_EQ(join_human_list({"a", "b"}), "a and b");
}

ImageSummary image(std::string id, std::vector<std::string> tags) {
  return ImageSummary{.id = std::move(id), .repo_tags = std::move(tags)};
}

// The wording depends on how the target matches the loaded images: one of several tags, the last
// tag, an id, or nothing.
TEST(ResourceChanges, RemovalSheets) {
  std::string id = "sha256:0123456789abcdef0123";
  std::vector<ImageSummary> images = {
      image("sha256:aaaa11112222333344445555", {"docker.io/library/busybox:1", "busybox:latest", "localhost/bb:1"}),
      image(id, {"docker.io/library/nginx:1"}),
      image("sha256:ffff00001111222233334444", {"<none>:<none>"}),
  };
  struct Case {
    std::string target;
    const char* title;
    std::string text;
    std::optional<std::string> force;
  };
  // A tag matches with or without its default registry prefix, and an id may be shortened and lack
  // "sha256:", as "0123456789ab" does. Removing one of three tags leaves the image, so that sheet
  // names the 2 others and offers no force. Removing by id takes the image itself, so its tags are
  // listed.
  for (const Case& c : std::vector<Case>{
           {"busybox:1", "Remove Tag", "Remove the tag busybox:1? The image stays, with its 2 other tags.", std::nullopt},
           {"docker.io/library/nginx:1", "Remove Image",
            "Remove the image nginx:1? It is its last tag. A container that uses the image, even a stopped one, blocks the removal.",
            "Force: untag it even when a container uses it"},
           {"0123456789ab", "Remove Image",
            "Remove the image sha256:0123456789ab, tagged nginx:1? A container that uses it, even a stopped one, blocks the removal.",
            "Force: remove it even when a stopped container uses it"},
           {"sha256:aaaa11112222333344445555", "Remove Image",
            "Remove the image sha256:aaaa11112222 and all 3 of its tags (busybox:1, busybox:latest, and localhost/bb:1)? "
            "Without Force, an image with several tags is not removed.",
            "Force: remove every tag, even when a stopped container uses it"},
           {"sha256:ffff00001111222233334444", "Remove Image",
            "Remove the image sha256:ffff00001111? A container that uses it, even a stopped one, blocks the removal.",
            "Force: remove it even when a stopped container uses it"},
           {"nothing:here", "Remove Image", "Remove the image nothing:here?",
            "Force: remove it even when a container uses it or several tags name it"},
       }) {
    auto sheet = image_removal_sheet(c.target, images);
    EXPECT_EQ(sheet.title, c.title) << c.target;
    EXPECT_EQ(sheet.text, c.text) << c.target;
    EXPECT_EQ(sheet.force, c.force) << c.target;
    EXPECT_EQ(sheet.confirm, "Remove");
  }
  // With no images loaded, a target that was a tag above gets only the general question.
  EXPECT_EQ(image_removal_sheet("busybox:1", {}).text, "Remove the image busybox:1?");
  // Volumes offer no force, which is sent as null.
  EXPECT_EQ(json::write_compact(volume_removal_sheet("data")),
            R"({"title":"Remove Volume","text":"Remove the volume data? Its data is deleted. A volume a container mounts cannot be removed.","force":null,"confirm":"Remove"})");
  EXPECT_EQ(network_removal_sheet("backend").text,
            "Remove the network backend? A network with connected containers cannot be removed.");
}

}  // namespace
}  // namespace pemrow::resources
