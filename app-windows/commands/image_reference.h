#pragma once
// An image reference as the user types it, split into the two parts the engine's pull asks for.

#include <optional>
#include <string>
#include <string_view>

namespace pemrow::commands {

struct ImageReference {
  std::string image;  // "localhost:5000/busybox"
  std::string tag;    // "1.37", or a digest "sha256:…"
};

// Trims white space (Unicode's) and splits at the first "@" (a digest), else at the last ":"
// after the last "/", else takes the tag "latest". None for a text that is empty, holds white
// space inside, or leaves either part empty.
std::optional<ImageReference> split_image_reference(std::string_view text);

}  // namespace pemrow::commands
