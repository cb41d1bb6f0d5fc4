// Writes the bundle's icons into a folder: pemrow-icons <folder>
#include <cstdio>
#include <filesystem>

#include "app-windows/theme/app_icon.h"

// Exits with 2 unless given exactly one argument, and with 1 when the folder cannot be created or
// write_bundle_icons fails; an existing folder is accepted.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pemrow-icons <folder>\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec || !pemrow::theme::write_bundle_icons(argv[1])) {
    std::fprintf(stderr, "pemrow-icons: cannot write the icons into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
