#pragma once
// The release feed: the address with its placeholders filled in, and its manifest read into the
// update it announces (version, download address, signature) when that version is newer than
// the running one.

#include <optional>
#include <string>
#include <string_view>

#include "app-windows/updates/semver.h"
#include "core/error/error.h"

namespace pemrow::updates {

struct UpdateRecord {
  std::string version;  // as the feed announced it
  SemVer parsed;
  std::string url;
  std::string signature;
};

struct FeedValues {
  std::string current_version;
  std::string installer_kind;  // "nsis", "msi", ... or "unknown"
};

// Placeholders replaced, percent-encoded forms first; then the address must be an https URL.
Result<std::string> feed_address(std::string_view address, const FeedValues& values);

// The manifest of a 2xx reply: the update it announces, or none when that is not newer than
// `running`.
Result<std::optional<UpdateRecord>> read_manifest(std::string_view body, const SemVer& running,
                                                  std::string_view installer_kind);

}  // namespace pemrow::updates
