/*
 * Paints the logo mark and, separately, converts a finished cairo image to RGBA bytes.
 * paint_logo_mark takes each outline from diamond_path and its pen from stroke_style, and fills
 * and strokes the same path; straight_rgba only reads its surface.
 */
#include "app-windows/theme/logo_mark.h"

#include <algorithm>
#include <cstdint>

namespace pemrow::theme {
namespace {

void diamond_path(cairo_t* cr, double cx, double y, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, cx, y);
  cairo_line_to(cr, cx + 7 * s, y + 3.5 * s);
  cairo_line_to(cr, cx, y + 7 * s);
  cairo_line_to(cr, cx - 7 * s, y + 3.5 * s);
  cairo_close_path(cr);
}

void stroke_style(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_miter_limit(cr, 4);
}

}  // namespace

void paint_logo_mark(cairo_t* cr, double cx, double top, double unit, const LogoStyle& style) {
  // Bottom first; each upper diamond first cuts a band into those beneath.
  for (int k = 2; k >= 0; --k) {
    // With top 0 and unit 2 the diamonds start at 14, 7 and 0.
    double y = top + 3.5 * unit * k;
    if (k < 2) {
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      diamond_path(cr, cx, y, unit);
      stroke_style(cr, style.band * unit);
      cairo_fill_preserve(cr);
      cairo_stroke(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_source_rgb(cr, style.r, style.g, style.b);
    diamond_path(cr, cx, y, unit);
    stroke_style(cr, style.line * unit);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  }
}

GlyphImage straight_rgba(cairo_surface_t* square) {
  // Completes pending drawing before the pixels are read directly.
  cairo_surface_flush(square);
  const int n = cairo_image_surface_get_width(square);
  GlyphImage image{n, std::vector<std::uint8_t>(static_cast<std::size_t>(n) * n * 4)};
  const unsigned char* data = cairo_image_surface_get_data(square);
  const int stride = cairo_image_surface_get_stride(square);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      std::uint32_t pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      std::uint8_t a = pixel >> 24, r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      // Undoes the premultiplication with rounding: 121 at alpha 128 gives (30855 + 64) / 128 =
      // 241. Alpha 0 would divide by zero, so it yields 0.
      auto straight = [a](std::uint8_t c) -> std::uint8_t { return a ? static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a)) : 0; };
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
      out[0] = straight(r);
      out[1] = straight(g);
      out[2] = straight(b);
      out[3] = a;
    }
  }
  return image;
}

}  // namespace pemrow::theme
