/*
 * Checks the compiled-in table against itself. Absolute src and href references in four pages must
 * be keys of the table, keys other than pages must follow the hashed or licence naming, and each
 * asset must decode to its recorded size. The number of script digests must equal the number of
 * scripts.
 */
#include "app-windows/web/embedded_assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace pemrow::web {
namespace {

std::set<std::string> keys() {
  std::set<std::string> all;
  for (const auto& asset : embedded_assets()) all.emplace(asset.key);
  return all;
}

TEST(EmbeddedAssets, EveryPageReferenceResolvesToAKeyOfTheTable) {
  const std::set<std::string> all = keys();
  // Group 1 captures a double-quoted value that starts with a slash, so relative paths and full
  // https links are not checked.
  const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
  for (const char* page : {"/index.html", "/settings.html", "/panel.html", "/troubleshooting.html"}) {
    auto asset = find_asset(page);
    ASSERT_TRUE(asset) << page;
    EXPECT_EQ(asset->content_type, "text/html; charset=utf-8");
    EXPECT_NE(asset->bytes.find("<div id=\"root\"></div>"), std::string::npos) << page;
    int references = 0;
    for (std::sregex_iterator it(asset->bytes.begin(), asset->bytes.end(), reference), end; it != end; ++it) {
      EXPECT_TRUE(all.contains((*it)[1].str())) << page << " refers to " << (*it)[1].str();
      ++references;
    }
    // Without a minimum, a page in which the pattern matched nothing would pass the loop above
    // unchecked.
    EXPECT_GE(references, 3) << page;
  }
}

TEST(EmbeddedAssets, KeysAreHashedAndDecodeToTheirFullSize) {
  // Eight characters must stand between the last hyphen and the extension: "/assets/a-12345678.js"
  // matches, "/assets/a.js" does not.
  const std::regex hashed(R"(/assets/[A-Za-z-]+-[A-Za-z0-9_-]{8}\.(js|css|woff2|ttf))");
  const std::regex licence(R"(/licenses/[A-Za-z-]+\.txt)");  // the fonts' licences, kept with them
  for (const auto& asset : embedded_assets()) {
    std::string key(asset.key);
    if (!key.ends_with(".html")) {
      EXPECT_TRUE(std::regex_match(key, hashed) || std::regex_match(key, licence)) << key;
    }
    auto served = find_asset(key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(served->bytes.size(), asset.size) << key;
  }
  EXPECT_FALSE(find_asset("/missing.js"));
  EXPECT_FALSE(find_asset("index.html"));  // lookup is by exact absolute key
}

TEST(EmbeddedAssets, EveryScriptHasADigest) {
  std::size_t scripts = 0;
  for (const auto& asset : embedded_assets()) scripts += asset.key.ends_with(".js");
  EXPECT_EQ(script_digests().size(), scripts);
  // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one "=" of padding.
  for (auto digest : script_digests()) EXPECT_TRUE(std::regex_match(std::string(digest), std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
}

TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
  EXPECT_EQ(content_type_for("/assets/a-12345678.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/a-12345678.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/InterVariable-12345678.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/JetBrainsMono-Variable-12345678.ttf"), "font/ttf");
}

}  // namespace
}  // namespace pemrow::web
