// Fuzz target: any body either decodes or is refused with a text, and whatever decodes encodes back
// to a body that decodes to the same frame.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/sync/proto/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pemrow::sync;
  auto frame = decode_frame(std::span(data, size));
  if (!frame) {
    if (frame.error().text.empty()) std::abort();
    return 0;
  }
  std::vector<std::uint8_t> encoded;
  encode_frame(encoded, *frame);
  auto again = decode_frame(std::span(encoded).subspan(4));
  if (!again || !(*again == *frame)) std::abort();
  return 0;
}
