#include "core/text/lossy_utf8.h"

namespace pemrow::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid sequence at the start of `bytes`, or 0 with `consumed` set to the
// length of its longest valid beginning (at least 1).
size_t valid_sequence(std::string_view bytes, size_t& consumed) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    bool ok = i < bytes.size() && (i == 1 ? byte(i) >= low && byte(i) <= high : byte(i) >= 0x80 && byte(i) <= 0xBF);
    if (!ok) {
      consumed = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are copied whole.
    size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    text.append(bytes.substr(at, run - at));
    at = run;
    if (at == bytes.size()) break;
    size_t consumed = 0;
    size_t length = valid_sequence(bytes.substr(at), consumed);
    if (length) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(replacement);
      at += consumed;
    }
  }
  return text;
}

}  // namespace pemrow::text
