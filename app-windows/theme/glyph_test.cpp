#include "app-windows/theme/glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pemrow::theme {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel at(const GlyphImage& image, int x, int y) {
  const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool near_colour(Pixel p, int r, int g, int b, int tolerance = 3) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// How many pixels of a region are (almost) opaque and of the colour.
int count_colour(const GlyphImage& image, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Pixel p = at(image, x, y);
      if (p.a >= 250 && near_colour(p, r, g, b)) ++count;
    }
  }
  return count;
}

GlyphImage draw(BadgeKind kind, std::string text, int size, bool light = false, bool dimmed = false, bool with_font = true) {
  auto font = load_badge_font();
  return draw_tray_glyph({{kind, std::move(text)}, light, dimmed, size}, with_font ? font.get() : nullptr);
}

TEST(TrayGlyph, TheFontIsThere) { ASSERT_NE(load_badge_font(), nullptr) << "fonts-dejavu-core provides the badge font"; }

TEST(TrayGlyph, LogoFollowsTheTaskbarAndSize) {
  for (int size : {16, 20, 24, 32}) {
    for (bool light : {false, true}) {
      GlyphImage image = draw(BadgeKind::none, "", size, light);
      ASSERT_EQ(image.size, size);
      ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(size * size * 4));
      // Corners are outside every diamond.
      for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
        EXPECT_EQ(at(image, x, y).a, 0) << size << " corner " << x << "," << y;
      }
      // The bottom diamond's lower part is solid logo colour on the centre line.
      Pixel p = at(image, size / 2, static_cast<int>(size * 0.9));
      EXPECT_EQ(p.a, 255) << size;
      if (light) EXPECT_TRUE(near_colour(p, 29, 29, 31)) << size;
      else EXPECT_TRUE(near_colour(p, 242, 243, 245)) << size;
      // Each upper diamond cuts a band into the one beneath: on the centre line, just below the top
      // diamond's lower corner, the logo is (nearly, at the smallest sizes) see-through.
      const double s = size / 15.0, corner = (size - 14 * s) / 2 + 7 * s;
      int least = 255;
      for (int y = static_cast<int>(corner); y <= static_cast<int>(corner + 2 * s); ++y) least = std::min(least, at(image, size / 2, y).a);
      EXPECT_LT(least, size >= 24 ? 64 : 160) << size;
    }
  }
}

TEST(TrayGlyph, SmallRequestsDrawAtLeastEightPixels) { EXPECT_EQ(draw(BadgeKind::none, "", 3).size, 8); }

TEST(TrayGlyph, StoppedDimsTheLogoToHalf) {
  GlyphImage image = draw(BadgeKind::none, "", 16, false, true);
  Pixel p = at(image, 8, 14);
  EXPECT_NEAR(p.a, 128, 2);
  EXPECT_TRUE(near_colour(p, 242, 243, 245, 4));  // straight alpha: the colour itself is kept
}

TEST(TrayGlyph, CountBadgeSitsBottomRightWithWhiteText) {
  for (int size : {16, 24, 32}) {
    GlyphImage image = draw(BadgeKind::count, "3", size);
    const int h = static_cast<int>(std::round(size * 9.0f / 16.0f));
    const int y0 = size - h;
    EXPECT_GE(count_colour(image, size - h, y0, size, size, 181, 83, 43), h * h / 5) << size;
    EXPECT_GT(count_colour(image, size - h, y0, size, size, 255, 255, 255), 0) << size << " no text drawn";
    EXPECT_EQ(count_colour(image, 0, 0, size, y0 - 2, 181, 83, 43), 0) << size << " badge colour above the badge";
    // The cut around the pill: left of the badge on its middle row the logo gives way to a gap.
    const int row = y0 + h / 2;
    int x = size - 1;
    while (x > 0 && at(image, x, row).a >= 128) --x;
    EXPECT_LT(at(image, x, row).a, 128) << size;
    EXPECT_GT(x, size / 4) << size << " the badge is wider than its text needs";
  }
}

TEST(TrayGlyph, WideCountsAreCappedAtTheFullWidth) {
  GlyphImage image = draw(BadgeKind::count, "99+", 16);
  const int h = 9;
  // The pill spans the whole width: its middle row is opaque from edge to edge (the logo is cut
  // away around the pill, so what is opaque there is the pill or its text).
  int covered = 0;
  for (int x = 0; x < 16; ++x) covered += at(image, x, 16 - h / 2 - 1).a >= 250;
  EXPECT_GE(covered, 14);
  EXPECT_LE(count_colour(image, 0, 0, 16, 16 - h - 1, 181, 83, 43), 0);
}

TEST(TrayGlyph, PartialShowsThreeWhiteDots) {
  GlyphImage image = draw(BadgeKind::partial, "", 32);
  const int h = 18, y0 = 32 - h;
  const double r = h / 10.0, mid = 32 - h / 2.0;  // a dot-only pill is a circle of width h
  for (double dx : {-3 * r, 0.0, 3 * r}) {
    Pixel p = at(image, static_cast<int>(mid + dx), y0 + h / 2);
    EXPECT_TRUE(near_colour(p, 255, 255, 255, 40) && p.a == 255) << dx;
  }
  // Between the dots: the badge's orange.
  EXPECT_TRUE(near_colour(at(image, static_cast<int>(mid + 1.5 * r), y0 + h / 2), 181, 83, 43, 40));
  // Dots are drawn even without a font.
  GlyphImage plain = draw(BadgeKind::partial, "", 32, false, false, false);
  EXPECT_EQ(plain.rgba, image.rgba);
}

TEST(TrayGlyph, UnhealthyIsARedPillWithAnExclamationMark) {
  GlyphImage image = draw(BadgeKind::unhealthy, "", 24);
  const int h = 14;
  EXPECT_GT(count_colour(image, 24 - h, 24 - h, 24, 24, 196, 43, 33), h * h / 4);
  EXPECT_GT(count_colour(image, 24 - h, 24 - h, 24, 24, 255, 255, 255), 0);
  // Without the font, the pill stays empty.
  GlyphImage plain = draw(BadgeKind::unhealthy, "", 24, false, false, false);
  EXPECT_EQ(count_colour(plain, 0, 0, 24, 24, 255, 255, 255), 0);
}

TEST(TrayGlyph, BadgeCountText) {
  EXPECT_EQ(badge_count_text(0), std::nullopt);
  EXPECT_EQ(badge_count_text(1), "1");
  EXPECT_EQ(badge_count_text(99), "99");
  EXPECT_EQ(badge_count_text(100), "99+");
}

TEST(TrayGlyph, WritesAPng) {
  auto path = std::filesystem::temp_directory_path() / ("glyph-test-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(write_png(draw(BadgeKind::count, "7", 16), path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 60u);
  std::filesystem::remove(path);
  EXPECT_EQ(load_font_file("/nonexistent/font.ttf"), nullptr);
}

}  // namespace
}  // namespace pemrow::theme
