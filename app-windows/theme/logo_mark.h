#pragma once
// The logo mark drawn with cairo, shared by the tray glyph and the program's icon: three stacked
// diamonds 14 units wide and 7 high, 3.5 units apart, each lower one hidden where the one above
// covers it, widened by a band so that a small gap shows between them.

#include <cairo.h>

#include "app-windows/theme/glyph.h"

namespace pemrow::theme {

struct LogoStyle {
  double r = 0, g = 0, b = 0;  // the mark's colour, 0..1
  double line = 1.5;           // stroke width, in units
  double band = 3.5;           // width of the stroke that hides a lower diamond, in units
};

// Draws the mark into `cr` (whose target starts clear and holds nothing else: the bands are cut
// out of it), the unit `unit` pixels, centred on `cx`, its top at `top`.
void paint_logo_mark(cairo_t* cr, double cx, double top, double unit, const LogoStyle& style);

// A square cairo image (premultiplied native-endian ARGB) as straight RGBA rows.
GlyphImage straight_rgba(cairo_surface_t* square);

}  // namespace pemrow::theme
