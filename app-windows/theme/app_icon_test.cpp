// The program's icon at the bundle's sizes, and the bundle's files read back.

#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>
#include <iterator>

#include "app-windows/theme/app_icon.h"
#include "tests/test_env/test_env.h"

namespace pemrow::theme {
namespace {

struct Pixel {
  int r, g, b, a;
};
Pixel at(const GlyphImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, TheMarkLightOnADarkRoundedTile) {
  for (int size : app_icon_sizes) {
    GlyphImage icon = draw_app_icon(size);
    ASSERT_EQ(icon.size, size);
    const double unit = size / 24.0;
    // Outside the rounded corner: clear.
    EXPECT_EQ(at(icon, 0, 0).a, 0) << size;
    // The tile beside the mark: opaque and dark.
    Pixel tile = at(icon, static_cast<int>(2.5 * unit), size / 2);
    EXPECT_EQ(tile.a, 255) << size;
    EXPECT_LT(tile.r + tile.g + tile.b, 3 * 40) << size;
    // The middle of the top diamond, and of the bottom one's lowest point: the light mark.
    for (double y : {8.5 * unit, 18 * unit}) {
      Pixel mark = at(icon, size / 2, static_cast<int>(y));
      EXPECT_GT(mark.r + mark.g + mark.b, 3 * 220) << size << " at " << y;
    }
    // The gap between the top diamond and the one beneath, left of the middle: the tile.
    Pixel gap = at(icon, static_cast<int>(6.3 * unit), static_cast<int>(10.9 * unit));
    EXPECT_LT(gap.r + gap.g + gap.b, 3 * 128) << size;
  }
}

TEST(AppIcon, BundleFilesAtEverySize) {
  pemrow::testing::TestEnv env;
  ASSERT_TRUE(write_bundle_icons(env.dir().string()));
  const std::pair<const char*, int> pngs[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (auto [name, size] : pngs) {
    cairo_surface_t* png = cairo_image_surface_create_from_png((env.dir() / name).c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << name;
    EXPECT_EQ(cairo_image_surface_get_width(png), size) << name;
    EXPECT_EQ(cairo_image_surface_get_height(png), size) << name;
    cairo_surface_destroy(png);
  }
  // icon.ico: a directory of three PNG entries (256 written as 0), each pointing at its image.
  std::ifstream in(env.dir() / "icon.ico", std::ios::binary);
  std::string ico((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(ico[at]) | static_cast<unsigned char>(ico[at + 1]) << 8; };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), 3);
  const int sides[] = {32, 128, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(static_cast<unsigned char>(ico[entry]), sides[i]);
    std::uint32_t length = u32(entry + 8), offset = u32(entry + 12);
    ASSERT_LE(offset + length, ico.size());
    EXPECT_EQ(ico.substr(offset, 8), "\x89PNG\r\n\x1a\n") << i;
  }
}

}  // namespace
}  // namespace pemrow::theme
