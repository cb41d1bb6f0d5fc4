// Fuzz target: arbitrary text read into the large records, from text and from the parsed value,
// and whatever reads written back and read again. A read may fail; it must never crash, hang or
// leak, and a record that was read must survive its own round trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app-windows/files/records/listing.h"
#include "app-windows/model/records/container_summary.h"
#include "app-windows/model/records/stats_tick.h"
#include "app-windows/model/records/vm_state.h"
#include "app-windows/run/records/run_spec.h"
#include "app-windows/model/records/share.h"
#include "core/json/value.h"

namespace {

using namespace pemrow;

template <class T>
void exercise(std::string_view text, const pemrow::Result<nlohmann::json>& parsed) {
  auto from_text = json::read_text<T>(text);
  if (from_text) {
    std::string written = json::write_compact(*from_text);
    auto again = json::read_text<T>(written);
    if (!again || json::write_compact(*again) != written) std::abort();
    auto pretty = json::read_text<T>(json::write_pretty(*from_text));
    if (!pretty || json::write_compact(*pretty) != written) std::abort();
  }
  if (parsed) {
    auto from_value = json::read_value<T>(*parsed);
    if (from_value) (void)json::to_value(*from_value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (parsed) {
    // A parsed document written and parsed again is the same document.
    std::string written = json::write_compact(*parsed);
    auto again = json::parse(written);
    if (!again || *again != *parsed) std::abort();
  }
  exercise<std::vector<ContainerSummary>>(text, parsed);
  exercise<VmState>(text, parsed);
  exercise<StatsTick>(text, parsed);
  exercise<Listing>(text, parsed);
  exercise<std::vector<Share>>(text, parsed);
  exercise<RunSpec>(text, parsed);
  return 0;
}
