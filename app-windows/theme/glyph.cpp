/*
 * Renders the tray glyph in memory with cairo and FreeType, and saves such images as PNG.
 * draw_tray_glyph paints the logo on a layer of its own, composites it onto the canvas, then cuts
 * out and fills the badge pill with its dots or text, and lets straight_rgba turn the canvas into
 * bytes. Text is measured first and drawn second, both times by loading glyphs into the face's
 * single glyph slot, so two threads must not draw with one BadgeFont at the same time.
 */
#include "app-windows/theme/glyph.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app-windows/theme/logo_mark.h"

namespace pemrow::theme {

struct BadgeFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<unsigned char> bytes;  // the face reads from these for its whole life

  // The face goes before its library, and both before `bytes`, which is destroyed only after this
  // body has run. Either handle is still null when loading stopped early.
  ~BadgeFont() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

constexpr Rgb logo_on_light = rgb(29, 29, 31);
constexpr Rgb logo_on_dark = rgb(242, 243, 245);
constexpr Rgb badge_colour = rgb(181, 83, 43);
constexpr Rgb unhealthy_colour = rgb(196, 43, 33);

// Rounds to the nearest integer, halves away from zero, in single precision.
float round_single(float value) { return std::round(value); }

// A pill: a circle when it is no wider than high, else a rectangle with two half-circle ends.
void pill_path(cairo_t* cr, double x, double y, double w, double h) {
  cairo_new_path(cr);
  double r = h / 2;
  if (w <= h + 0.01) {
    cairo_arc(cr, x + w / 2, y + h / 2, r, 0, 2 * M_PI);
    return;
  }
  // The rectangle joins the two circle centres: with w = 16 and h = 9 it runs from x + 4.5 to x +
  // 11.5. The overlaps fill solidly under the winding rule the caller sets; even-odd would leave
  // holes in them.
  cairo_rectangle(cr, x + r, y, w - h, h);
  // Without a new sub-path, cairo_arc would first draw a line from the current point to the arc's
  // start.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r, r, 0, 2 * M_PI);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, 0, 2 * M_PI);
}

// The cap height in font units: the OS/2 table's when it has one, else 0.7 em.
double cap_height(FT_Face face) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType reports version 0xFFFF for a face without an OS/2 table, and sCapHeight exists only
  // from version 2 on.
  if (os2 && os2->version >= 2 && os2->version != 0xFFFF && os2->sCapHeight > 0) return os2->sCapHeight;
  return static_cast<int>(0.7 * face->units_per_EM);
}

// What the outline callbacks share through `user`. Font units grow upwards and cairo's y
// downwards, so y() subtracts: with scale 0.01 and baseline 20, a point 700 units up lands at 13.
// `last` stays in font units and gives conic_to its start point.
struct OutlineSink {
  cairo_t* cr;
  double scale, pen_x, baseline;
  FT_Vector last;
  double x(FT_Pos v) const { return pen_x + v * scale; }
  double y(FT_Pos v) const { return baseline - v * scale; }
};

// FreeType has no callback for the end of a contour, so the start of the next one closes it.
// Before the first contour there is no current point and the close does nothing. A nonzero return
// from any of these callbacks would stop the decomposition.
int move_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  cairo_close_path(sink->cr);
  cairo_move_to(sink->cr, sink->x(to->x), sink->y(to->y));
  sink->last = *to;
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  cairo_line_to(sink->cr, sink->x(to->x), sink->y(to->y));
  sink->last = *to;
  return 0;
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  // A quadratic segment as the cubic that traces it.
  double x0 = sink->x(sink->last.x), y0 = sink->y(sink->last.y);
  double cx = sink->x(control->x), cy = sink->y(control->y);
  double x3 = sink->x(to->x), y3 = sink->y(to->y);
  // Each cubic control point lies two thirds of the way from an end to the quadratic's control:
  // ends at 0 and 9 with the control at 6 give 4 and 7.
  cairo_curve_to(sink->cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x3 + 2.0 / 3 * (cx - x3),
                 y3 + 2.0 / 3 * (cy - y3), x3, y3);
  sink->last = *to;
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  cairo_curve_to(sink->cr, sink->x(c1->x), sink->y(c1->y), sink->x(c2->x), sink->y(c2->y), sink->x(to->x),
                 sink->y(to->y));
  sink->last = *to;
  return 0;
}

// The glyph index of each character the font has, in order.
std::vector<FT_UInt> glyphs_of(FT_Face face, std::string_view text) {
  std::vector<FT_UInt> glyphs;
  for (unsigned char c : text) {  // badge texts are ASCII: digits, "+" and "!"
    // Index 0 means the font lacks the character, which is then left out instead of drawn as the
    // missing-glyph box.
    if (FT_UInt index = FT_Get_Char_Index(face, c)) glyphs.push_back(index);
  }
  return glyphs;
}

double advance_units(FT_Face face, FT_UInt glyph) {
  // Unscaled loading gives font units, like the outlines. A failed load counts as no width, which
  // matches the drawing loop: it skips such a glyph without moving the pen.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return 0;
  return static_cast<double>(face->glyph->advance.x);
}

}  // namespace

std::shared_ptr<const BadgeFont> load_font_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto font = std::make_shared<BadgeFont>();
  font->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (font->bytes.empty() || FT_Init_FreeType(&font->library)) return nullptr;
  // FreeType reads the face from this buffer without copying it, so `bytes` must not change once
  // the face exists.
  if (FT_New_Memory_Face(font->library, font->bytes.data(), static_cast<FT_Long>(font->bytes.size()), 0, &font->face)) {
    font->face = nullptr;
    return nullptr;
  }
  return font;
}

std::shared_ptr<const BadgeFont> load_badge_font() {
  // Initialised once even when threads arrive together. A failed load is kept too: later calls get
  // the same null pointer without another try.
  static const std::shared_ptr<const BadgeFont> font = load_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  return font;
}

std::optional<std::string> badge_count_text(std::uint64_t running) {
  if (running == 0) return std::nullopt;
  if (running > 99) return "99+";
  return std::to_string(running);
}

GlyphImage draw_tray_glyph(const GlyphRequest& request, const BadgeFont* font) {
  const int n = std::max(request.size, 8);
  // The mark is 14 units high before strokes, so 15 units to the image leave a margin: at n = 24 a
  // unit is 1.6 pixels and the mark starts at 0.8.
  const double s = n / 15.0;
  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  cairo_t* cr = cairo_create(layer);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  const Rgb logo = request.light_taskbar ? logo_on_light : logo_on_dark;
  paint_logo_mark(cr, n / 2.0, (n - 14 * s) / 2, s, LogoStyle{logo.r, logo.g, logo.b});
  cairo_destroy(cr);

  cr = cairo_create(canvas);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_surface(cr, layer, 0, 0);
  // Dimming the finished layer fades overlapping fills and strokes once, as one picture, and
  // leaves the badge drawn afterwards at full strength.
  cairo_paint_with_alpha(cr, request.dimmed ? 128.0 / 255.0 : 1.0);

  const TrayBadge& badge = request.badge;
  if (badge.kind != BadgeKind::none) {
    // At n = 16 the pill is 9 pixels high and p, the height of capitals, is 6.3 rounded to 6.
    const float h = round_single(static_cast<float>(n) * 9.0f / 16.0f);
    const float p = round_single(0.7f * h);
    std::string_view text = badge.kind == BadgeKind::count ? std::string_view(badge.text)
                            : badge.kind == BadgeKind::unhealthy ? std::string_view("!")
                                                                 : std::string_view();
    FT_Face face = font ? font->face : nullptr;
    double scale = 0, text_width = 0;
    std::vector<FT_UInt> glyphs;
    if (face) {
      scale = p / cap_height(face);
      glyphs = glyphs_of(face, text);
      for (FT_UInt g : glyphs) text_width += advance_units(face, g) * scale;
    }
    // At least a circle, at most the whole image. With h = 9 in 16 pixels, 3 pixels of text give
    // 6.6, raised to 9; 6 give 9.6; 20 give 23.6, held at 16.
    const double w = std::min(std::max(0.4 * h + text_width, static_cast<double>(h)), static_cast<double>(n));
    const double x0 = n - w, y0 = n - h;
    const double m = std::max(n / 16.0, 1.0);

    // Erases the logo under the pill and m pixels around it. The operator must return to OVER
    // before the fills below, or they would erase as well.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    pill_path(cr, x0 - m, y0 - m, w + 2 * m, h + 2 * m);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const Rgb fill = badge.kind == BadgeKind::unhealthy ? unhealthy_colour : badge_colour;
    cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
    pill_path(cr, x0, y0, w, h);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    if (badge.kind == BadgeKind::partial) {
      // Centres 3r apart leave gaps of one radius: at h = 18, r is 1.8 and the centres are 5.4
      // apart.
      const double r = std::max(h / 10.0, 0.75), cy = y0 + h / 2.0, mid = x0 + w / 2;
      for (double dx : {-3 * r, 0.0, 3 * r}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, mid + dx, cy, r, 0, 2 * M_PI);
      }
      cairo_fill(cr);
    } else if (face && !glyphs.empty()) {
      // Centres the text in the pill, with the baseline placed so that capitals sit in the middle:
      // y0 = 7, h = 9 and p = 6 give 14.5, rounded to 15.
      OutlineSink sink{cr, scale, round_single(static_cast<float>(x0 + (w - text_width) / 2)),
                       round_single(static_cast<float>(y0 + (h + p) / 2)), {}};
      const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
      cairo_new_path(cr);
      for (FT_UInt g : glyphs) {
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) continue;
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
          FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
          // The last contour has no following move_to to close it.
          cairo_close_path(cr);
        }
        // Moves only after the outline is drawn, because x() reads pen_x, and by the same advances
        // that text_width summed.
        sink.pen_x += face->glyph->advance.x * scale;
      }
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(layer);

  GlyphImage image = straight_rgba(canvas);
  cairo_surface_destroy(canvas);
  return image;
}

bool write_png(const GlyphImage& image, const std::string& path) {
  const int n = image.size;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* in = &image.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
      // Cairo's ARGB32 wants premultiplied colour, rounded here: 242 at alpha 128 gives (30976 +
      // 127) / 255 = 121.
      auto pre = [a = in[3]](std::uint8_t c) -> std::uint32_t { return (c * a + 127) / 255; };
      *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
          (std::uint32_t{in[3]} << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
    }
  }
  // Cairo must be told that its pixels were changed directly before it reads them again.
  cairo_surface_mark_dirty(surface);
  // A sibling stays on the target's file system, so the rename can replace the target in one step,
  // and a failed write leaves the old file untouched.
  std::string temporary = path + ".tmp";
  bool written = cairo_surface_write_to_png(surface, temporary.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) {
    std::remove(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace pemrow::theme
