// Writes the whole X screen as a PNG: how `./x run` shows the program on a machine without a
// display (the program runs under Xvfb).   pemrow-screenshot <file.png>
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pemrow-screenshot <file.png>\n");
    return 2;
  }
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  GError* error = nullptr;
  if (!image || !gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot: %s\n", error ? error->message : "no image");
    return 1;
  }
  g_object_unref(image);
  return 0;
}
