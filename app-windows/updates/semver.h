#pragma once
// Semantic versions as release feeds announce them: MAJOR.MINOR.PATCH with an optional
// pre-release and build part. Ordered by precedence, a pre-release below its release; build
// parts are compared last, so that two different builds never count as the same version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrow::updates {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;

  // The canonical text: only digits, letters, '.', '-' and '+', so it is safe inside a file name.
  std::string text() const;
};

// None for anything that is not a semantic version (no leading "v", no leading zeros).
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0.
int compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace pemrow::updates
