#pragma once
// The program's icon, drawn from the logo mark: the mark, light, on a dark tile with rounded
// corners, so that it reads on light and dark task switchers alike. Every window carries it, and
// the bundle ships it as files (`pemrow-icons`).

#include <string>
#include <vector>

#include "app-windows/theme/glyph.h"

namespace pemrow::theme {

// The bundle's sizes: 32x32, 128x128 and 128x128@2x.
inline constexpr int app_icon_sizes[] = {32, 128, 256};

GlyphImage draw_app_icon(int size);

// The icon at every bundle size: PNG files named as the bundle names them ("32x32.png",
// "128x128.png", "128x128@2x.png") and "icon.ico" holding all three, written into `folder`.
bool write_bundle_icons(const std::string& folder);

}  // namespace pemrow::theme
