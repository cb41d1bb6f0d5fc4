/*
 * Turns typed text into an image and tag pair: cleans and trims it, refuses inner white space,
 * then cuts at a digest or tag.
 */
#include "app-windows/commands/image_reference.h"

#include "core/text/lossy_utf8.h"
#include "core/text/unicode_space.h"

namespace pemrow::commands {

namespace {

// Unicode's White_Space characters, as UTF-8.
bool holds_white_space(std::string_view text) {
  static constexpr std::string_view spaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto space : spaces)
    if (text.find(space) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<ImageReference> split_image_reference(std::string_view typed) {
  std::string valid = text::lossy_utf8(typed);
  // `text` is a view into `valid`, so `valid` has to live until the parts are copied out below.
  std::string_view text = text::trim_unicode_space(valid);
  if (text.empty() || holds_white_space(text)) return std::nullopt;

  ImageReference reference;
  // The digest goes first because it holds a colon itself: "busybox:1.37@sha256:abc" gives
  // "busybox:1.37" and "sha256:abc".
  if (auto at = text.find('@'); at != std::string_view::npos) {
    reference = {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
  } else {
    size_t slash = text.rfind('/');
    size_t colon = text.rfind(':');
    // A colon before the last slash belongs to a registry's port: "localhost:5000/busybox" has its
    // colon at 9 and slash at 14, so it gets "latest".
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash))
      reference = {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
    else
      reference = {std::string(text), "latest"};
  }
  if (reference.image.empty() || reference.tag.empty()) return std::nullopt;
  return reference;
}

}  // namespace pemrow::commands
