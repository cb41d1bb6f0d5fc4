#pragma once
// The tray glyph: the logo of three stacked diamonds drawn at the size the tray needs, in the
// colour that suits a light or dark panel, with a badge that sums up the containers (the running
// count, three dots while something is partial, "!" when unhealthy).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrow::theme {

enum class BadgeKind { none, count, partial, unhealthy };

struct TrayBadge {
  BadgeKind kind = BadgeKind::none;
  std::string text;  // the count's text, for BadgeKind::count

  bool operator==(const TrayBadge&) const = default;
};

struct GlyphRequest {
  TrayBadge badge;
  bool light_taskbar = false;
  bool dimmed = false;  // the engine is stopped
  int size = 16;        // pixels
};

// A square image, 8-bit RGBA rows with straight (not premultiplied) alpha.
struct GlyphImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

// The badge text's font: a TrueType (or compact font format) face read whole and kept.
struct BadgeFont;

// Reads the font file and parses its first face; none when either fails.
std::shared_ptr<const BadgeFont> load_font_file(const std::string& path);

// The badge font, loaded once: Debian's DejaVu Sans Bold.
std::shared_ptr<const BadgeFont> load_badge_font();

// The text of a count badge: none for 0, the number up to 99, then "99+".
std::optional<std::string> badge_count_text(std::uint64_t running);

// Draws the glyph; without a font, count and "!" badges are drawn without their text.
GlyphImage draw_tray_glyph(const GlyphRequest& request, const BadgeFont* font);

// The image as a PNG file (written whole: a temporary sibling moved over the target).
bool write_png(const GlyphImage& image, const std::string& path);

}  // namespace pemrow::theme
