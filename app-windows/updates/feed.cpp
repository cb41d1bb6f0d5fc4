/*
 * Prepares the address of the release feed and reads the feed's reply. feed_address fills in the
 * placeholders and insists on https; read_manifest picks the entry for this platform out of the
 * JSON and answers a record only when its version is above the running one. Neither touches the
 * network or keeps state between calls: curl serves here only to parse the address.
 */
#include "app-windows/updates/feed.h"

#include <curl/curl.h>

#include <memory>

#include "core/json/date_time.h"
#include "core/json/value.h"

namespace pemrow::updates {
namespace {

// The search resumes after the inserted text, so a value that itself contains "from" is not
// replaced again and the loop ends. "from" must not be empty, or the search would match for ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An absent field and a null one give the same refusal; a wrong type gives its own.
Result<std::string> text_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return fail(std::string("the `") + name + "` field was not set on the updater response");
  if (!it->is_string()) return fail(std::string("invalid type for `") + name + "`: expected a string");
  return it->get<std::string>();
}

}  // namespace

Result<std::string> feed_address(std::string_view address, const FeedValues& values) {
  std::string text(address);
  auto value_of = [&](std::string_view name) -> std::string {
    if (name == "current_version") return values.current_version;
    if (name == "target") return "windows";
    if (name == "arch") return "x86_64";
    // Reached for "bundle_type", the one name of the list below not handled above.
    return values.installer_kind.empty() ? "unknown" : values.installer_kind;
  };
  const char* const names[] = {"current_version", "target", "arch", "bundle_type"};
  for (std::string name : names) replace_all(text, "%7B%7B" + name + "%7D%7D", value_of(name));
  for (std::string name : names) replace_all(text, "{{" + name + "}}", value_of(name));

  // With no flags set, curl refuses text that has no scheme, so a relative address already fails
  // here.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
    return fail(curl_url_strerror(code));
  }
  char* scheme = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string scheme_text = scheme ? scheme : "";
  curl_free(scheme);
  if (scheme_text != "https") return fail("the update feed must use https, not " + scheme_text);
  return text;
}

Result<std::optional<UpdateRecord>> read_manifest(std::string_view body, const SemVer& running,
                                                  std::string_view installer_kind) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return fail("the updater response is not a JSON object");
  const nlohmann::json& manifest = *parsed;

  // "name" stands in only when "version" is absent; a "version" that is null or a number is
  // refused.
  auto version_member = manifest.find("version");
  if (version_member == manifest.end()) version_member = manifest.find("name");
  if (version_member == manifest.end() || !version_member->is_string()) {
    return fail("the `version` field was not set on the updater response");
  }
  UpdateRecord record;
  record.version = version_member->get<std::string>();
  auto version = parse_semver(record.version);
  if (!version) return fail("invalid value for `version`: " + record.version);
  record.parsed = *version;

  // The date is checked but not kept: a malformed one fails the whole manifest.
  if (auto date = manifest.find("pub_date"); date != manifest.end() && !date->is_null()) {
    if (!date->is_string()) return fail("invalid value for `pub_date`: not a string");
    if (auto read = json::parse_rfc3339(date->get<std::string>()); !read) {
      return fail("invalid value for `pub_date`: " + read.error().text);
    }
  }

  // Without "platforms" the top level itself carries the url and signature; with it, the top level
  // is no longer consulted for them.
  const nlohmann::json* source = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    source = nullptr;
    std::vector<std::string> keys;
    // The more specific key goes first: kind "nsis" tries "windows-x86_64-nsis", then
    // "windows-x86_64". An entry that is not an object is passed over.
    if (!installer_kind.empty() && installer_kind != "unknown") keys.push_back("windows-x86_64-" + std::string(installer_kind));
    keys.push_back("windows-x86_64");
    for (const auto& key : keys) {
      if (auto it = platforms->find(key); it != platforms->end() && it->is_object()) {
        source = &*it;
        break;
      }
    }
    if (!source) return fail("the platform windows-x86_64 was not found on the updater response");
  }
  auto url = text_member(*source, "url");
  if (!url) return fail(url.error());
  auto signature = text_member(*source, "signature");
  if (!signature) return fail(signature.error());
  record.url = std::move(*url);
  record.signature = std::move(*signature);
  // Decided last, so a manifest without its url or signature fails even when it announces nothing
  // newer. An equal version gives none, but 1.2.0+1 is an update for a running 1.2.0, since builds
  // count in the order.
  if (!(running < record.parsed)) return std::optional<UpdateRecord>();
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace pemrow::updates
