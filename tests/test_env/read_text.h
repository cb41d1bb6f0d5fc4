#pragma once
// A whole file's bytes, for tests that compare what a file holds.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pemrow::testing {

// Empty when the file cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace pemrow::testing
