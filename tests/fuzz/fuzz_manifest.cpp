// Fuzz target: arbitrary text as a release feed's manifest, read against a few running versions
// and installer kinds. A read may fail; it must never crash, hang or leak, and an update it
// announces is newer than the running version and comes with the address and signature it read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app-windows/updates/feed.h"

namespace {

using namespace pemrow::updates;

void exercise(std::string_view body, std::string_view running_text, std::string_view kind) {
  SemVer running = *parse_semver(running_text);
  auto read = read_manifest(body, running, kind);
  if (!read || !*read) return;
  const UpdateRecord& update = **read;
  if (!(running < update.parsed)) std::abort();
  auto again = parse_semver(update.version);
  if (!again || !(*again == update.parsed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  exercise(body, "0.1.8", "nsis");
  exercise(body, "1.4.0-beta.1+build.7", "unknown");
  exercise(body, "0.0.0", "");
  return 0;
}
