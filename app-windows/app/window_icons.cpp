/*
 * Draws the program's icon once per listed size and moves the pixels into shell images, in the
 * list's order.
 */
#include "app-windows/app/window_icons.h"

#include "app-windows/theme/app_icon.h"

namespace pemrow::app {

std::vector<shell::IconImage> window_icons() {
  std::vector<shell::IconImage> icons;
  for (int size : theme::app_icon_sizes) {
    theme::GlyphImage image = theme::draw_app_icon(size);
    icons.push_back(shell::IconImage{image.size, std::move(image.rgba)});
  }
  return icons;
}

}  // namespace pemrow::app
