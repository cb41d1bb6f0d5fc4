/*
 * Draws the program's icon with cairo and writes it out as PNG files and one ICO file. Both public
 * functions start from draw_icon_surface, which paints the tile and lays the mark over it:
 * draw_app_icon converts that surface to a GlyphImage, while write_bundle_icons encodes it as PNG
 * for each size and reuses the same bytes inside the ICO. Surfaces are passed as raw cairo
 * pointers, so whoever receives one must destroy it.
 */
#include "app-windows/theme/app_icon.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>

#include "app-windows/theme/logo_mark.h"

namespace pemrow::theme {
namespace {

cairo_surface_t* draw_icon_surface(int size) {
  const double n = size;
  // A new image surface starts fully transparent, and what lies outside the rounded corners stays
  // so.
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(tile);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  // The tile: a square with corners rounded by a fifth of its side.
  const double r = n / 5;
  cairo_new_path(cr);
  // Angles run clockwise on screen because y points down, so -M_PI / 2 is up. The arcs go from the
  // top right corner round to the top left, and cairo joins each to the next with a straight side.
  // At size 128 the radius is 25.6.
  cairo_arc(cr, n - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, n - r, n - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, n - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 29 / 255.0, 29 / 255.0, 31 / 255.0);
  cairo_fill(cr);
  cairo_destroy(cr);

  // The mark on a layer of its own (its bands are cut out of what lies beneath), 14 of 24 units
  // wide, in the middle of the tile.
  const double unit = n / 24;
  cairo_surface_t* mark = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cr = cairo_create(mark);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  // n is 24 units, so the third argument comes to (24 - 14) / 2 = 5 units, about 26.7 pixels at
  // size 128.
  paint_logo_mark(cr, n / 2, (n - 14 * unit) / 2, unit, LogoStyle{242 / 255.0, 243 / 255.0, 245 / 255.0});
  cairo_destroy(cr);

  cr = cairo_create(tile);
  // Painted over the tile, so the tile shows wherever the mark's layer is transparent.
  cairo_set_source_surface(cr, mark, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(mark);
  return tile;
}

std::string png_bytes(cairo_surface_t* surface) {
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo may deliver the PNG in several pieces, so each is appended to the string passed as
        // closure.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// Low byte first, as the ICO format wants: 256 becomes the bytes 0 and 1.
void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// Written whole: a temporary sibling moved over the target.
bool write_file(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // A failed write or flush returns before the rename, so the target keeps what it had. The
    // block closes the file before it is renamed.
    if (!(out << bytes) || !out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

GlyphImage draw_app_icon(int size) {
  cairo_surface_t* surface = draw_icon_surface(size);
  GlyphImage image = straight_rgba(surface);
  cairo_surface_destroy(surface);
  return image;
}

bool write_bundle_icons(const std::string& folder) {
  // In the order of app_icon_sizes, since a name is picked by position; the @2x file is the one of
  // 256 pixels.
  const char* names[] = {"32x32.png", "128x128.png", "128x128@2x.png"};
  std::vector<std::string> pngs;
  for (int size : app_icon_sizes) {
    cairo_surface_t* surface = draw_icon_surface(size);
    pngs.push_back(png_bytes(surface));
    cairo_surface_destroy(surface);
    // The image is already in the list here, so its own position is the size less one.
    if (pngs.back().empty() || !write_file(folder + "/" + names[pngs.size() - 1], pngs.back())) return false;
  }
  // An icon directory of PNG entries; a side of 256 is written as 0.
  std::string ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<unsigned>(pngs.size()));
  // Images follow the 6-byte header and a 16-byte entry for each. With three entries the first
  // image starts at 6 + 48 = 54, and the next at 54 plus the first one's length.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const int size = app_icon_sizes[i];
    ico += static_cast<char>(size >= 256 ? 0 : size);
    ico += static_cast<char>(size >= 256 ? 0 : size);
    ico += '\0';  // no palette
    ico += '\0';
    put16(ico, 1);   // colour planes
    put16(ico, 32);  // bits per pixel
    put32(ico, static_cast<std::uint32_t>(pngs[i].size()));
    put32(ico, offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  // The same order as the entries, or the offsets written above would point at the wrong images.
  for (const std::string& png : pngs) ico += png;
  return write_file(folder + "/icon.ico", ico);
}

}  // namespace pemrow::theme
